// Caption buttons: minimise, maximise/restore and close, drawn into the page's caption area
// (the element marked data-tessaro-caption). The page's style sheet sizes and colours them.
// The host serves this script only once the caption-button plugin is attached to the window.
(function () {
  'use strict';

  var api = window.__TESSARO__;
  if (!api) return;

  var MARKER = 'data-tessaro-caption';
  var BUTTON_CLASS = 'tessaro-caption-btn';
  // Drawn as inline SVG in the button's text colour, so no icon font is needed.
  function glyph(paths) {
    return (
      '<svg width="1em" height="1em" viewBox="0 0 10 10" aria-hidden="true" focusable="false" ' +
      'style="display:block;overflow:visible" fill="none" stroke="currentColor" stroke-width="1">' +
      paths +
      '</svg>'
    );
  }
  var GLYPH_MINIMIZE = glyph('<path d="M0 5.5h10" shape-rendering="crispEdges"/>');
  var GLYPH_MAXIMIZE = glyph('<rect x="0.5" y="0.5" width="9" height="9" shape-rendering="crispEdges"/>');
  var GLYPH_RESTORE = glyph(
    '<rect x="0.5" y="2.5" width="7" height="7" shape-rendering="crispEdges"/>' +
      '<path d="M2.5 2.5v-2h7v7h-2" shape-rendering="crispEdges"/>'
  );
  var GLYPH_CLOSE = glyph('<path d="M0.5 0.5l9 9M9.5 0.5l-9 9"/>');
  var SNAP_HOVER_MS = 620;
  var SETTLE_MS = 50;

  function ignoreFailure() {}

  // Zero-specificity defaults, so any rule of the page wins over them.
  function addDefaultStyle() {
    var style = document.createElement('style');
    style.textContent =
      ':where(.' + BUTTON_CLASS + '){display:inline-flex;align-items:center;justify-content:center;' +
      'width:46px;height:32px;margin:0;padding:0;border:0;border-radius:0;background:transparent;' +
      'color:inherit;font-size:10px;line-height:1;cursor:default;outline:none;user-select:none}' +
      ':where(.' + BUTTON_CLASS + ':hover){background:rgba(0,0,0,0.06)}' +
      ':where(.' + BUTTON_CLASS + '-close:hover){background:#c42b1c;color:#fff}';
    (document.head || document.documentElement).appendChild(style);
  }

  var maximizeButtons = [];
  var maximizedQuery = null;
  var maximizedStale = false;

  // Asks whether the window is maximised, one question at a time; a resize during the
  // question asks again when it is answered.
  function refreshMaximizeGlyph() {
    if (maximizedQuery) {
      maximizedStale = true;
      return;
    }
    maximizedStale = false;
    maximizedQuery = api.window
      .isMaximized()
      .then(function (maximized) {
        maximizeButtons = maximizeButtons.filter(function (button) {
          return button.isConnected;
        });
        maximizeButtons.forEach(function (button) {
          button.innerHTML = maximized ? GLYPH_RESTORE : GLYPH_MAXIMIZE;
          button.setAttribute('aria-label', maximized ? '还原' : '最大化');
        });
      }, ignoreFailure)
      .then(function () {
        maximizedQuery = null;
        if (maximizedStale) refreshMaximizeGlyph();
      });
  }

  function makeButton(kind, svg, label, onClick) {
    var button = document.createElement('button');
    button.type = 'button';
    button.className = BUTTON_CLASS + ' ' + BUTTON_CLASS + '-' + kind;
    button.innerHTML = svg;
    button.tabIndex = -1;
    button.setAttribute('aria-label', label);
    button.addEventListener('click', function (event) {
      event.preventDefault();
      onClick().catch(ignoreFailure);
    });
    return button;
  }

  function addSnapHover(button) {
    var timer = null;
    function cancel() {
      if (timer !== null) clearTimeout(timer);
      timer = null;
    }
    button.addEventListener('mouseenter', function () {
      cancel();
      timer = setTimeout(function () {
        timer = null;
        api.window
          .setFocus()
          .then(function () {
            return api.invoke('plugin:window|show_snap_overlay', {});
          })
          .catch(ignoreFailure);
      }, SNAP_HOVER_MS);
    });
    button.addEventListener('mouseleave', cancel);
    button.addEventListener('mousedown', cancel);
  }

  function addButtons(caption) {
    var minimize = makeButton('min', GLYPH_MINIMIZE, '最小化', api.window.minimize);
    var maximize = makeButton('max', GLYPH_MAXIMIZE, '最大化', api.window.toggleMaximize);
    var close = makeButton('close', GLYPH_CLOSE, '关闭', api.window.close);
    addSnapHover(maximize);
    caption.appendChild(minimize);
    caption.appendChild(maximize);
    caption.appendChild(close);
    maximizeButtons.push(maximize);
    refreshMaximizeGlyph();
  }

  function fillCaption() {
    var caption = document.querySelector('[' + MARKER + ']');
    if (caption && !caption.querySelector('.' + BUTTON_CLASS)) addButtons(caption);
  }

  var settleTimer = null;
  function fillWhenSettled() {
    if (settleTimer !== null) return;
    settleTimer = setTimeout(function () {
      settleTimer = null;
      fillCaption();
    }, SETTLE_MS);
  }

  // For a page without a caption area of its own: a transparent bar across the top from
  // which the window can be dragged, with the buttons at its right end.
  function createCaptionBar() {
    var bar = document.createElement('div');
    bar.setAttribute(MARKER, '');
    bar.style.cssText =
      'position:fixed;top:0;left:0;right:0;height:32px;z-index:100;display:flex;' +
      'justify-content:flex-end;align-items:stretch;background:transparent';
    var dragArea = document.createElement('div');
    dragArea.style.cssText = 'flex:1 1 auto;height:100%';
    dragArea.addEventListener('mousedown', function (event) {
      if (event.buttons !== 1) return;
      if (event.detail === 2) api.window.toggleMaximize().catch(ignoreFailure);
      else api.window.startDragging().catch(ignoreFailure);
    });
    bar.appendChild(dragArea);
    document.body.appendChild(bar);
  }

  function onLoaded() {
    if (!document.querySelector('[' + MARKER + ']') && document.body) createCaptionBar();
    fillCaption();
  }

  addDefaultStyle();
  new MutationObserver(fillWhenSettled).observe(document, {
    childList: true,
    subtree: true,
    attributes: true,
    attributeFilter: [MARKER],
  });
  window.addEventListener('resize', refreshMaximizeGlyph);
  if (document.readyState === 'complete') onLoaded();
  else window.addEventListener('load', onLoaded);
})();
