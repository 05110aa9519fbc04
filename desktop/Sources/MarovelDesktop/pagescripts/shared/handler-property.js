// The on<type> property of an event target's prototype, as the platform's
// own objects have it: one handler per object, set or cleared by
// assignment, a listener like any other.
const handlerProperty = (() => {
  const handlers = new WeakMap();
  return (target, type) => {
    Object.defineProperty(target, `on${type}`, {
      configurable: true,
      enumerable: true,
      get() { return handlers.get(this)?.[type] ?? null; },
      set(value) {
        let own = handlers.get(this);
        if (!own) handlers.set(this, (own = {}));
        if (own[type]) this.removeEventListener(type, own[type]);
        own[type] = typeof value === 'function' ? value : null;
        if (own[type]) this.addEventListener(type, own[type]);
      },
    });
  };
})();
