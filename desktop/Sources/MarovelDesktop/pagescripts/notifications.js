// Desktop notifications for the workspace's pages.
//
// WebKitGTK 2.50 answers Notification.requestPermission() without a user
// gesture with "denied" at once and never asks the app, and the app can
// grant an origin ahead of time only for web processes started after it
// knows the origin. This stands in for the page's Notification: permission
// is "granted" (the host adds this script to the service's own pages
// only), and each notification is shown by the host through the desktop
// (the "marovelNotifications" message handler). Remove it once WebKit asks
// the app about notification permission without a gesture.
(() => {
  'use strict';
  const handler = globalThis.webkit?.messageHandlers?.[marovelNames.handlers.notifications];
  // marovelPageToken: the host's proof of this script, bound around it
  // (webpolicy/PageScriptScope.h); the host refuses messages without it.
  if (!handler || typeof EventTarget !== 'function' || typeof marovelPageToken !== 'string') return;
  // Bound before any script of the page runs, so that no later change to
  // the handler's methods sees the messages and the token in them.
  const post = handler.postMessage.bind(handler);
  const send = (message) => post({ ...message, token: marovelPageToken });

  const fields = new WeakMap();

  class Notification extends EventTarget {
    static get permission() { return 'granted'; }
    static get maxActions() { return 0; }
    static requestPermission(callback) {
      if (typeof callback === 'function') queueMicrotask(() => callback('granted'));
      return Promise.resolve('granted');
    }

    constructor(title, options = {}) {
      super();
      if (arguments.length === 0) throw new TypeError("Failed to construct 'Notification': 1 argument required.");
      const opts = options ?? {};
      const own = {
        title: String(title),
        body: opts.body === undefined ? '' : String(opts.body),
        tag: opts.tag === undefined ? '' : String(opts.tag),
        icon: opts.icon === undefined ? '' : String(opts.icon),
        lang: opts.lang === undefined ? '' : String(opts.lang),
        dir: opts.dir ?? 'auto',
        data: opts.data ?? null,
        silent: opts.silent ?? null,
        requireInteraction: Boolean(opts.requireInteraction),
        key: null,
        closed: false,
      };
      fields.set(this, own);
      send({ kind: marovelNames.notificationKinds.show, title: own.title, body: own.body }).then((key) => {
        if (typeof key !== 'string') {
          this.dispatchEvent(new Event('error'));
          return;
        }
        own.key = key;
        if (own.closed) {
          send({ kind: marovelNames.notificationKinds.close, key });
          return;
        }
        this.dispatchEvent(new Event('show'));
        return send({ kind: marovelNames.notificationKinds.wait, key }).then((what) => {
          if (what === marovelNames.waitOutcomes.click) this.dispatchEvent(new Event('click', { cancelable: true }));
          else if (what === marovelNames.waitOutcomes.close) this.dispatchEvent(new Event('close'));
        });
      }, () => this.dispatchEvent(new Event('error')));
    }

    close() {
      const own = fields.get(this);
      if (!own || own.closed) return;
      own.closed = true;
      if (own.key) send({ kind: marovelNames.notificationKinds.close, key: own.key });
    }
  }

  for (const name of ['title', 'body', 'tag', 'icon', 'lang', 'dir', 'data', 'silent', 'requireInteraction']) {
    Object.defineProperty(Notification.prototype, name, {
      configurable: true,
      enumerable: true,
      get() { return fields.get(this)?.[name]; },
    });
  }
  for (const type of ['show', 'click', 'close', 'error']) handlerProperty(Notification.prototype, type);
  Object.defineProperty(Notification.prototype, Symbol.toStringTag, { value: 'Notification', configurable: true });

  Object.defineProperty(globalThis, 'Notification', {
    value: Notification, writable: true, configurable: true, enumerable: false,
  });

  // The Permissions API says what Notification.permission says.
  const permissions = globalThis.navigator?.permissions;
  const query = permissions?.query;
  if (typeof query === 'function') {
    Object.defineProperty(permissions, 'query', {
      configurable: true,
      writable: true,
      value: function (descriptor) {
        const asked = query.call(this, descriptor);
        if (descriptor?.name !== 'notifications') return asked;
        return asked.then((status) => Object.defineProperty(status, 'state', { value: 'granted', configurable: true }));
      },
    });
  }
})();
