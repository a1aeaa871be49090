import { flushPromises, mount } from '@vue/test-utils'
import { afterEach, describe, expect, it } from 'vitest'
import App from './App.vue'
import { installFakeHost, removeHost } from './test/fakeHost'

const env = { os: 'windows', supported: true, wechatInstalled: false, wechatPath: null }
const colors = [{ key: 'blue', hex: '#3B82F6' }]

describe('App', () => {
  afterEach(() => {
    removeHost()
    document.body.replaceChildren()
  })

  it('reads the version, the environment and the colours in order', async () => {
    const host = installFakeHost({ get_env_status: env, list_colors: colors })
    const wrapper = mount(App)
    await flushPromises()
    expect(host.app.getVersion).toHaveBeenCalledTimes(1)
    expect(host.invoke.mock.calls.map((c) => c[0])).toEqual(['get_env_status', 'list_colors'])
    const vm = wrapper.vm as unknown as { appVersion: string; environment: unknown; presets: unknown }
    expect(vm.appVersion).toBe('0.4.16')
    expect(vm.environment).toEqual(env)
    expect(vm.presets).toEqual(colors)
    expect(wrapper.find('.toast').exists()).toBe(false)
  })

  it('stops at the first failure and shows it as an error toast', async () => {
    const host = installFakeHost({ get_env_status: new Error('读取配置失败：拒绝访问'), list_colors: colors })
    const wrapper = mount(App)
    await flushPromises()
    expect(host.invoke.mock.calls.map((c) => c[0])).toEqual(['get_env_status'])
    const toast = wrapper.find('.toast')
    expect(toast.text()).toBe('读取配置失败：拒绝访问')
    expect(toast.classes()).toContain('err')
  })

  it('drags or maximises from the drag strip and the side bar, ignores a right press', async () => {
    const host = installFakeHost({ get_env_status: env, list_colors: colors })
    const wrapper = mount(App)
    await wrapper.find('.drag-strip').trigger('mousedown', { buttons: 1, detail: 1 })
    await wrapper.find('.sidebar').trigger('mousedown', { buttons: 1, detail: 2 })
    await wrapper.find('.drag-strip').trigger('mousedown', { buttons: 2, detail: 1 })
    expect(host.window.startDragging).toHaveBeenCalledTimes(1)
    expect(host.window.toggleMaximize).toHaveBeenCalledTimes(1)
  })
})
