// The page's way to the native side, loaded as the first script of index.html so it exists
// before the page's own script runs. It publishes window.__TESSARO__:
//
//   invoke(cmd, args)            Promise of the command's reply value; rejects with its error
//                                value (a text for the program's commands), or with a text of
//                                ours when the call could not be carried at all.
//   event.listen(name, handler)  Promise of an unlisten function; handler gets {event, id, payload}.
//   event.unlisten(name, id), event.emit(name, payload)   events stay inside the page.
//   app.getVersion()
//   window.minimize(), toggleMaximize(), close(), startDragging(), setFocus(), isMaximized()
//   dialog.open(options)
//   opener.openUrl(url), opener.revealItemInDir(path)
//   process.relaunch()
//   updater.check()              Promise of the available update, or null when this version is
//                                the newest. An update: {rid, version, currentVersion, body, date,
//                                downloadAndInstall(onEvent), close()}.
//   updater.downloadAndInstall(onEvent)   the same for the update the last check found.
//
// The updater's check and download run natively as jobs; the page follows each by polling, so
// the download's Started / Progress / Finished events reach onEvent in order.
//
// It then sends links the page would open in a new window to the system's handler, and
// fills the page's caption area with the window buttons.
(function () {
  'use strict';

  if (window.__TESSARO__) return;

  var BRIDGE_URL = '/__tessaro/ipc';
  var fetchFromPage = window.fetch.bind(window);

  function invoke(cmd, args) {
    var body;
    try {
      body = JSON.stringify({ cmd: String(cmd), args: args == null ? {} : args });
    } catch (error) {
      return Promise.reject('调用参数无法发送：' + (error && error.message ? error.message : String(error)));
    }
    return fetchFromPage(BRIDGE_URL, {
      method: 'POST',
      credentials: 'same-origin',
      cache: 'no-store',
      headers: { 'Content-Type': 'application/json', 'X-Tessaro-Bridge': '1' },
      body: body,
    }).then(
      function (response) {
        if (!response.ok) throw '与Tessaro的连接出错（HTTP ' + response.status + '）';
        return response.json().then(
          function (reply) {
            if (!reply || typeof reply.ok !== 'boolean') throw '与Tessaro的连接出错：回复无法识别';
            if (reply.ok) return reply.value;
            throw reply.error;
          },
          function () {
            throw '与Tessaro的连接出错：回复无法识别';
          }
        );
      },
      function (error) {
        throw '与Tessaro的连接出错：' + (error && error.message ? error.message : String(error));
      }
    );
  }

  function plugin(name, command, args) {
    return invoke('plugin:' + name + '|' + command, args);
  }

  // Events: the native side sends none yet, so listeners live in the page only.
  var listeners = new Map(); // event name -> Map(id -> handler)
  var nextListenerId = 1;

  function unlisten(name, id) {
    var forName = listeners.get(name);
    if (!forName) return;
    forName.delete(id);
    if (forName.size === 0) listeners.delete(name);
  }

  function listen(name, handler) {
    if (typeof handler !== 'function') return Promise.reject('事件处理函数无效');
    var id = nextListenerId++;
    if (!listeners.has(name)) listeners.set(name, new Map());
    listeners.get(name).set(id, handler);
    return Promise.resolve(function () {
      unlisten(name, id);
    });
  }

  function emit(name, payload) {
    var forName = listeners.get(name);
    if (forName) {
      Array.from(forName).forEach(function (entry) {
        try {
          entry[1]({ event: name, id: entry[0], payload: payload });
        } catch (error) {
          // One failing listener must not keep the others from the event.
          setTimeout(function () {
            throw error;
          });
        }
      });
    }
    return Promise.resolve();
  }

  function deepFreeze(value) {
    Object.keys(value).forEach(function (key) {
      if (value[key] && typeof value[key] === 'object') deepFreeze(value[key]);
    });
    return Object.freeze(value);
  }

  var api = deepFreeze({
    invoke: invoke,
    event: { listen: listen, unlisten: unlisten, emit: emit },
    app: {
      getVersion: function () {
        return plugin('app', 'version');
      },
    },
    window: {
      minimize: function () {
        return plugin('window', 'minimize');
      },
      toggleMaximize: function () {
        return plugin('window', 'toggle_maximize');
      },
      close: function () {
        return plugin('window', 'close');
      },
      startDragging: function () {
        return plugin('window', 'start_dragging');
      },
      setFocus: function () {
        return plugin('window', 'set_focus');
      },
      isMaximized: function () {
        return plugin('window', 'is_maximized');
      },
    },
    dialog: {
      open: function (options) {
        return plugin('dialog', 'open', { options: options == null ? {} : options });
      },
    },
    opener: {
      openUrl: function (url) {
        return plugin('opener', 'open_url', { url: String(url) });
      },
      revealItemInDir: function (path) {
        return plugin('opener', 'reveal_item_in_dir', { path: String(path) });
      },
    },
    process: {
      relaunch: function () {
        return plugin('process', 'restart');
      },
    },
    updater: {
      check: function () {
        return runUpdaterJob('check', {}, null).then(function (info) {
          lastUpdate = info ? makeUpdate(info) : null;
          return lastUpdate;
        });
      },
      downloadAndInstall: function (onEvent) {
        if (!lastUpdate) return Promise.reject('no update to install; check for updates first');
        return lastUpdate.downloadAndInstall(onEvent);
      },
    },
  });

  var UPDATER_POLL_MS = 100;
  var lastUpdate = null;

  // Starts a native updater job and follows it to its end, handing its events on in order.
  function runUpdaterJob(command, args, onEvent) {
    return plugin('updater', command, args).then(function (started) {
      return new Promise(function (resolve, reject) {
        function next() {
          plugin('updater', 'poll', { job: started.job }).then(function (state) {
            (state.events || []).forEach(function (event) {
              if (!onEvent) return;
              try {
                onEvent(event);
              } catch (error) {
                setTimeout(function () {
                  throw error;
                });
              }
            });
            if (!state.done) setTimeout(next, UPDATER_POLL_MS);
            else if (state.ok) resolve(state.value);
            else reject(state.error);
          }, reject);
        }
        next();
      });
    });
  }

  function makeUpdate(info) {
    var update = {
      rid: info.rid,
      version: info.version,
      currentVersion: info.currentVersion,
      body: info.body,
      date: info.date,
      downloadAndInstall: function (onEvent) {
        return runUpdaterJob('download_and_install', { rid: info.rid }, typeof onEvent === 'function' ? onEvent : null);
      },
      close: function () {
        if (lastUpdate === update) lastUpdate = null;
        return plugin('updater', 'close', { rid: info.rid }).then(function () {});
      },
    };
    return Object.freeze(update);
  }

  Object.defineProperty(window, '__TESSARO__', {
    value: api,
    writable: false,
    configurable: false,
    enumerable: false,
  });

  // URL opener: what the page would open in a new window goes to the system's handler.
  var EXTERNAL_SCHEMES = ['http:', 'https:', 'mailto:', 'tel:'];

  function externalUrl(href) {
    try {
      var url = new URL(href, document.baseURI);
      return EXTERNAL_SCHEMES.indexOf(url.protocol) >= 0 ? url.href : null;
    } catch (error) {
      return null;
    }
  }

  function ignoreFailure() {}

  function onLinkActivation(event) {
    if (event.defaultPrevented) return;
    var middle = event.type === 'auxclick' && event.button === 1;
    if (event.type === 'auxclick' && !middle) return;
    var anchor = event.target && event.target.closest ? event.target.closest('a[href]') : null;
    if (!anchor) return;
    var newWindow = middle || anchor.target === '_blank' || event.ctrlKey || event.shiftKey || event.metaKey;
    if (!newWindow) return;
    var url = externalUrl(anchor.href);
    if (!url) return;
    event.preventDefault();
    api.opener.openUrl(url).catch(ignoreFailure);
  }

  window.addEventListener('click', onLinkActivation);
  window.addEventListener('auxclick', onLinkActivation);

  var openFromPage = window.open;
  window.open = function (href) {
    var url = href == null ? null : externalUrl(String(href));
    if (url) {
      api.opener.openUrl(url).catch(ignoreFailure);
      return null;
    }
    return openFromPage.apply(window, arguments);
  };
})();

// Caption buttons: minimise, maximise/restore and close, drawn into the page's caption area
// (the element marked data-tessaro-caption). The page's style sheet sizes and colours them.
(function () {
  'use strict';

  var api = window.__TESSARO__;
  if (!api) return;

  var MARKER = 'data-tessaro-caption';
  var BUTTON_CLASS = 'tessaro-caption-btn';
  var GLYPH_MINIMIZE = '\uE921';
  var GLYPH_MAXIMIZE = '\uE922';
  var GLYPH_RESTORE = '\uE923';
  var GLYPH_CLOSE = '\uE8BB';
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
          button.textContent = maximized ? GLYPH_RESTORE : GLYPH_MAXIMIZE;
          button.setAttribute('aria-label', maximized ? '还原' : '最大化');
        });
      }, ignoreFailure)
      .then(function () {
        maximizedQuery = null;
        if (maximizedStale) refreshMaximizeGlyph();
      });
  }

  function makeButton(kind, glyph, label, onClick) {
    var button = document.createElement('button');
    button.type = 'button';
    button.className = BUTTON_CLASS + ' ' + BUTTON_CLASS + '-' + kind;
    button.textContent = glyph;
    button.tabIndex = -1;
    button.setAttribute('aria-label', label);
    // Inline, so the page's "buttons inherit the font" rule cannot take the icon font away.
    button.style.fontFamily = '"Segoe Fluent Icons", "Segoe MDL2 Assets"';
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
