import { mount } from '@vue/test-utils'
import { describe, expect, it } from 'vitest'
import AppToast from './AppToast.vue'

describe('AppToast', () => {
  it('a new toast replaces the one on screen with a new box, so it slides in again', async () => {
    const wrapper = mount(AppToast, { props: { toast: { text: '一', type: 'ok' } } })
    const first = wrapper.find('.toast').element
    await wrapper.setProps({ toast: { text: '二', type: 'err' } })
    const boxes = wrapper.findAll('.toast')
    expect(boxes.map((b) => [b.text(), b.classes('err')])).toEqual([['二', true]])
    expect(boxes[0].element).not.toBe(first)
    await wrapper.setProps({ toast: null })
    expect(wrapper.find('.toast').exists()).toBe(false)
  })
})
