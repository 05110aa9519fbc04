// Tries a synchronous access handle on the page's own file; answers
// "opened" or the error.
(async () => {
  try {
    const root = await navigator.storage.getDirectory();
    const handle = await root.getFileHandle('take.raw');
    const access = await handle.createSyncAccessHandle();
    postMessage(`opened, ${access.getSize()} bytes`);
    access.close();
  } catch (e) {
    postMessage(`${e.name}: ${e.message}`);
  }
})();
