// The page's theme colour for the header bar: the content of the first
// <meta name="theme-color"> whose media (if any) matches, sent to the host
// whenever it changes, "" for none. Sent once at the start of every
// document, so a page without one clears what the page before it chose.
//
// WebKitGTK 2.50 has a "theme-color" property, but it only changes when the
// page is composited: with hardware acceleration off it stays empty
// whatever the page declares. This runs in a script world of its own.
let last = null;
const send = () => {
  let value = '';
  for (const meta of document.querySelectorAll('meta[name="theme-color" i]')) {
    const media = meta.getAttribute('media');
    if (media && !matchMedia(media).matches) continue;
    value = (meta.getAttribute('content') || '').trim();
    break;
  }
  if (value === last) return;
  last = value;
  window.webkit.messageHandlers[marovelNames.handlers.themeColor].postMessage(value);
};
new MutationObserver(send).observe(document, {
  subtree: true, childList: true, attributes: true, attributeFilter: ['name', 'content', 'media'],
});
send();
