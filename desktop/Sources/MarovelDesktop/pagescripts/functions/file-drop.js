// The page's side of a file drop: the body of an async function the host
// calls in a script world of its own (the page cannot see or change it),
// with `step` and the pointer's place in CSS pixels (`x`, `y`).
//
//   begin  the drag came in: a file input of our own, never attached to the
//          document, asks for files (the host answers with the dragged
//          paths), and the element under the pointer gets dragenter and
//          dragover with a DataTransfer that holds them
//   over   the pointer moved: dragenter and dragleave where the element
//          under it changed, then dragover
//   leave  the drag went away: dragleave
//   drop   the pointer was released: drop when the last dragover was
//          cancelled (the page takes files there), dragleave otherwise
//
// Each call answers whether the page takes the files where the pointer is
// (its last dragover was cancelled; for `drop`, whether it got the drop).
// Steps run in the order they were called, also while `begin` waits for
// its files.
//
// WebKitGTK gives dropped files to no page (DataTransfer::allowsFileAccess()
// is false on every port but Apple's, webkit.org/b/271957), but it hands a
// file input's chosen files to the page as path-backed Files that read like
// the files on disk. This is what goes when that check allows our port.
const drag = globalThis.marovelFileDrop ??= (() => {
  let queue = Promise.resolve(false);
  let transfer = null;  // the DataTransfer of the drag that is on, if any
  let under = null;     // the element that got the last dragenter
  let taken = false;    // whether the last dragover was cancelled
  let at = { x: 0, y: 0 };
  // The file input of the drag that is starting, held here: one that
  // nothing refers to is collected before its files arrive.
  let input = null;

  const fire = (type, element, related) => {
    const event = new DragEvent(type, {
      bubbles: true, cancelable: type !== 'dragleave', composed: true,
      clientX: at.x, clientY: at.y, dataTransfer: transfer, relatedTarget: related ?? null,
    });
    return !element.dispatchEvent(event);
  };
  const elementAt = () => document.elementFromPoint(at.x, at.y) ?? document.body ?? document.documentElement;
  const moveTo = (x, y) => {
    at = { x, y };
    const next = elementAt();
    if (!next || next === under) return;
    const previous = under;
    under = next;
    fire('dragenter', next, previous);
    if (previous?.isConnected) fire('dragleave', previous, next);
  };
  const end = () => { transfer = null; under = null; taken = false; };

  const steps = {
    over(x, y) {
      if (!transfer) return false;
      moveTo(x, y);
      taken = under ? fire('dragover', under) : false;
      return taken;
    },
    leave() {
      if (transfer && under?.isConnected) fire('dragleave', under);
      end();
      return false;
    },
    drop(x, y) {
      if (!transfer) return false;
      moveTo(x, y);
      let dropped = false;
      if (under) dropped = taken ? (fire('drop', under), true) : (fire('dragleave', under), false);
      end();
      return dropped;
    },
  };

  const begin = (x, y) => {
    end();
    input = document.createElement('input');
    input.type = 'file';
    input.multiple = true;
    const chosen = new Promise((resolve) => {
      input.addEventListener('change', () => resolve(true), { once: true });
      input.addEventListener('cancel', () => resolve(false), { once: true });
    });
    // Now, while the host's call counts as the person's gesture: a file
    // input opens its chooser only then.
    input.click();
    const own = input;
    return chosen.then((ok) => {
      if (input === own) input = null;
      if (!ok || own.files.length === 0) return false;
      transfer = new DataTransfer();
      for (const file of own.files) transfer.items.add(file);
      transfer.effectAllowed = 'copy';
      transfer.dropEffect = 'copy';
      return steps.over(x, y);
    });
  };

  return (step, x, y) => {
    const run = step === 'begin' ? ((started) => () => started)(begin(x, y)) : () => steps[step](x, y);
    queue = queue.then(run, run).catch(() => false);
    return queue;
  };
})();
return await drag(step, x, y);
