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
// It then sends links the page would open in a new window to the system's handler, gives the
// document the window's configured title, tells the host how large the page is (so the window
// can give it its configured inner size), and loads the caption-button script, which the host
// serves once that plugin is attached to the window.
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

  // The window's title comes from its configuration entry.
  plugin('window', 'title').then(function (title) {
    if (typeof title === 'string' && title && document.title !== title) document.title = title;
  }, ignoreFailure);

  // The host sizes the window from the outside; the page's own measure tells it the frame.
  var viewportTimer = null;
  function reportViewport() {
    viewportTimer = null;
    plugin('window', 'report_viewport', {
      width: window.innerWidth,
      height: window.innerHeight,
      scale: window.devicePixelRatio || 1,
    }).catch(ignoreFailure);
  }
  window.addEventListener('load', reportViewport);
  window.addEventListener('resize', function () {
    if (viewportTimer !== null) clearTimeout(viewportTimer);
    viewportTimer = setTimeout(reportViewport, 250);
  });

  var caption = document.createElement('script');
  caption.src = '/__tessaro/caption.js';
  caption.async = false;
  (document.head || document.documentElement).appendChild(caption);
})();
