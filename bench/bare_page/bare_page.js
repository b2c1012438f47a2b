// The bare page's side (bare_page.cpp): the canvas, the keys with their
// event times, and the wait, made as the game's page makes them
// (src/host/web/web_bridge.js, web_input.js and web_layout.js), with none of the rest.
mergeInto(LibraryManager.library, {
  $B: {
    keys: [],
    wake: null,
    context2d: null,
    messages: null,
    afterMessage: null,
    figures: { firstPicture: null, keyToCanvas: [] },
  },

  bare_page_present__deps: ['$B'],
  bare_page_present: function (rgba, first, count) {
    if (!B.context2d) {
      const canvas = document.getElementById('screen');
      B.context2d = canvas.getContext('2d', { alpha: false, desynchronized: true });
      canvas.addEventListener('keydown', function (e) {
        e.preventDefault();
        B.keys.push(e.timeStamp);
        if (B.wake) B.wake();
      });
      // Shown at the game's size: the largest whole scale that fits.
      const scale = Math.max(1, Math.floor(Math.min(window.innerWidth / 640, (window.innerHeight - 60) / 400)));
      canvas.style.width = 640 * scale + 'px';
      canvas.style.height = 400 * scale + 'px';
      canvas.focus();
      window.kupra2 = {
        figures: B.figures,
        keyLog: function () {
          return 'wait 1';
        },
      };
    }
    const bytes = new Uint8ClampedArray(HEAPU8.buffer, rgba + first * 2560, count * 2560);
    B.context2d.putImageData(new ImageData(bytes, 640, count), 0, first);
  },

  bare_page_next_key__deps: ['$B'],
  bare_page_next_key: function (time) {
    if (!B.keys.length) return 0;
    HEAPF64[time >> 3] = B.keys.shift();
    return 1;
  },

  bare_page_figure__deps: ['$B'],
  bare_page_figure: function (name, value) {
    name = UTF8ToString(name);
    if (Array.isArray(B.figures[name])) B.figures[name].push(value);
    else B.figures[name] = value;
  },

  // The game's wait: up to `ms`, a key ends it at once; a short one is set
  // from a message the page posts to itself, so that browsers do not hold
  // it to 4 ms.
  bare_page_wait__deps: ['$B'],
  bare_page_wait: function (ms) {
    return Asyncify.handleSleep(function (wakeUp) {
      let timer = 0;
      let done = false;
      function finish() {
        if (done) return;
        done = true;
        B.wake = null;
        if (timer) clearTimeout(timer);
        wakeUp();
      }
      if (B.keys.length) {
        finish();
        return;
      }
      B.wake = finish;
      if (ms >= 4) {
        timer = setTimeout(finish, ms);
        return;
      }
      if (!B.messages) {
        B.messages = new MessageChannel();
        B.messages.port1.onmessage = function () {
          const next = B.afterMessage;
          B.afterMessage = null;
          if (next) next();
        };
      }
      B.afterMessage = function () {
        if (!done) timer = setTimeout(finish, ms);
      };
      B.messages.port2.postMessage(0);
    });
  },
});
