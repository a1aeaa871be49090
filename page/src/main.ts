import { createApp } from 'vue'
import App from './App.vue'
import { applyOsClass } from './lib/os'
import './styles/base.css'

// Set before mounting so the first paint already uses the right branch of the styles.
applyOsClass(document.documentElement, navigator.userAgent)
createApp(App).mount('#app')
