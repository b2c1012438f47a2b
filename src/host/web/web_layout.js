// The page around the picture: the help over it, full screen, the picture's
// size and its two-step scaling, the table's file the player downloads or
// loads, and the end of a run. Its part of the page's object K
// (web_bridge.js says how the parts join) and the program's call that puts
// its picture on the canvas.

mergeInto(LibraryManager.library, {
  $K: Object.assign(LibraryManager.library.$K, {
    canvas: null, // the game's 640x400 picture
    context2d: null,
    picture: null, // the ImageData over the device's picture in the program's memory
    pictureAt: 0,
    view: null, // the picture scaled in two steps (the fill view)
    viewContext: null,
    prescale: 1, // the view's whole-number first step
    fill: false, // the view shows, not the canvas itself
    layoutFigures: null,

    // --- the help -------------------------------------------------------------------
    // Over the picture; the game waits while it shows, its sound held too,
    // and any key, click or touch closes it.
    showHelp: function (shown) {
      K.held = shown;
      K.syncFlags();
      K.element('help-box').hidden = !shown;
      if (K.audio && !K.audioAsleep) {
        if (shown) K.suspendAudio();
        else K.resumeAudio();
      }
      if (!shown) {
        K.focusGame();
        if (K.wake) K.wake();
      }
    },

    // --- the picture ----------------------------------------------------------------
    toggleFullscreen: function () {
      const app = K.element('app');
      if (document.fullscreenElement) document.exitFullscreen().catch(function () {});
      else if (app.requestFullscreen) app.requestFullscreen().catch(function () {});
      K.focusGame();
    },

    // The window's rule for the picture in a space of w x h device pixels:
    // square pixels scaled by a whole number where that comes close to
    // filling the space (nine tenths of the largest 16:10 picture's width),
    // else that largest 16:10 picture.
    pictureRect: function (w, h) {
      w = Math.max(1, Math.floor(w));
      h = Math.max(1, Math.floor(h));
      let fw, fh;
      if (w * 400 <= h * 640) {
        fw = w;
        fh = Math.floor((w * 400 + 320) / 640);
      } else {
        fh = h;
        fw = Math.floor((h * 640 + 200) / 400);
      }
      const s = Math.min(Math.floor(w / 640), Math.floor(h / 400));
      if (s >= 1 && 640 * s * 10 >= fw * 9) return { w: 640 * s, h: 400 * s, sharp: true };
      return { w: fw, h: fh, sharp: false };
    },

    // Where the picture goes: the space the page leaves it (the status bar
    // below it on a desktop; the buttons beside it or below it on a touch
    // screen), by the window's rule in device pixels. A picture that is not
    // a whole-number scale is drawn in two steps, as the window's fill
    // view: scaled by the whole number that reaches its size, sharp, then
    // the last step smoothly, so that edges stay crisp.
    layout: function () {
      const app = K.element('app');
      const full = document.fullscreenElement === app;
      // The page's head set the classes before the first layout; unchanged,
      // setting them again changes nothing, and the sizes read below come
      // from that layout rather than a new one.
      const kind = kupra2PageClasses();
      const touch = kind.touch,
        wide = kind.wide;
      const gap = 8;
      let w = window.innerWidth - (full ? 0 : 2 * gap);
      let h = window.innerHeight - (full ? 0 : 2 * gap);
      if (touch && wide) {
        w -= K.element('pad-left').offsetWidth + K.element('pad-right').offsetWidth + 2 * gap;
        // The page's bar below, with the gap of a half.
        h = window.innerHeight - gap - K.element('bar').offsetHeight - gap / 2;
      } else if (touch) {
        h -= K.element('pads').offsetHeight + K.element('bar').offsetHeight + 2 * gap;
      } else if (!full) {
        h -= K.element('bar').offsetHeight + gap;
      }
      // In a window too small for the buttons beside or below it (the bar
      // wraps to several rows at 320 wide) the picture takes the whole
      // window, the buttons after it.
      const wholeW = window.innerWidth - (full ? 0 : 2 * gap);
      const wholeH = window.innerHeight - (full ? 0 : 2 * gap);
      if (w < wholeW / 2) w = wholeW;
      if (h < wholeH / 2) h = wholeH;
      const dpr = window.devicePixelRatio || 1;
      const r = K.pictureRect(w * dpr, h * dpr);
      const cssW = r.w / dpr,
        cssH = r.h / dpr;
      const frame = K.element('frame');
      frame.style.width = cssW + 'px';
      frame.style.height = cssH + 'px';
      K.fill = !r.sharp;
      K.canvas.hidden = K.fill;
      K.view.hidden = !K.fill;
      if (K.fill) {
        const p = Math.max(1, Math.ceil(r.w / 640), Math.ceil(r.h / 400));
        // (The view's canvas is 640 wide in the page as written: the first
        // fill at a scale of one makes its context all the same.)
        if (!K.viewContext) K.viewContext = K.view.getContext('2d', { alpha: false, desynchronized: true });
        if (p !== K.prescale || K.view.width !== 640 * p) {
          K.prescale = p;
          K.view.width = 640 * p;
          K.view.height = 400 * p;
        }
        K.viewContext.imageSmoothingEnabled = false;
        // The picture so far, at the new size; before the first one both
        // are black.
        if (K.picture) K.viewContext.drawImage(K.canvas, 0, 0, 640 * p, 400 * p);
      }
      K.layoutFigures = {
        spaceWidth: w,
        spaceHeight: h,
        dpr: dpr,
        width: cssW,
        height: cssH,
        sharp: r.sharp,
        prescale: K.fill ? K.prescale : 1,
        fullscreen: full,
      };
    },

    // --- the table's file for the player ------------------------------------------------
    // A text the program returns, as its bytes (Shift-JIS in a table).
    bytesAt: function (text) {
      let end = text;
      while (HEAPU8[end]) ++end;
      return HEAPU8.slice(text, end);
    },

    shippedTable: function () {
      return K.bytesAt(_kupra2_shipped_table());
    },

    // The stored table (another tab's save included), or the one the game
    // holds when nothing is stored, or the one it ships with.
    currentTable: function () {
      const mine = function () {
        try {
          return FS.readFile(K.key('KUPRA_2.DAT'));
        } catch (err) {
          return K.shippedTable();
        }
      };
      return K.ready.then(function () {
        if (K.storage !== 'ok') return mine();
        return K.readStored('KUPRA_2.DAT').then(function (b) {
          return b || mine();
        }, mine);
      });
    },

    download: function () {
      K.currentTable().then(function (bytes) {
        const url = URL.createObjectURL(new Blob([bytes], { type: 'application/octet-stream' }));
        const a = document.createElement('a');
        a.href = url;
        a.download = 'KUPRA_2.DAT';
        document.body.appendChild(a);
        a.click();
        a.remove();
        setTimeout(function () {
          URL.revokeObjectURL(url);
        }, 1000);
      });
      K.focusGame();
    },

    // A file the player loads goes through the game's own reader first; a
    // file it would refuse is refused with its report and the table kept is
    // left as it is. A good one replaces it whole (the ten entries the game
    // reads, when it holds more), and the game starts anew from it.
    upload: function (bytes) {
      return K.ready.then(function () {
        return K.uploadChecked(bytes);
      });
    },

    uploadChecked: function (bytes) {
      const check = '/kupra2-check';
      try {
        FS.mkdir(check);
      } catch (err) {}
      FS.writeFile(check + '/KUPRA_2.DAT', bytes);
      const report = UTF8ToString(_kupra2_check_table(allocateUTF8OnStack(check)));
      const rest = _kupra2_checked_table_rest();
      const table = K.bytesAt(_kupra2_checked_table());
      FS.unlink(check + '/KUPRA_2.DAT');
      if (report) {
        K.message('Not loaded: ' + report);
        return Promise.resolve(false);
      }
      let kept = bytes;
      let said = 'Loaded KUPRA_2.DAT: the game starts again with its table.';
      if (rest) {
        kept = table;
        said =
          'Loaded the ten entries of KUPRA_2.DAT that the game reads; the rest of the file (' +
          rest +
          (rest === 1 ? ' entry' : ' entries') +
          ' more) was dropped. The game starts again with its table.';
      }
      const done = function (failure) {
        if (failure) {
          K.message('Not loaded: the browser did not keep the file (' + failure + ').');
          return false;
        }
        FS.writeFile(K.key('KUPRA_2.DAT'), kept);
        K.message(said);
        K.hideEnd();
        K.restart = true;
        K.wakeUp();
        return true;
      };
      if (K.storage !== 'ok') return Promise.resolve(done(''));
      return K.storeFile('KUPRA_2.DAT', kept).then(done);
    },

    hideEnd: function () {
      K.element('end').hidden = true;
      K.state = 'running';
    },

    again: function () {
      K.hideEnd();
      K.message('');
      K.restart = true;
      K.wakeUp();
      K.focusGame();
    },
  }),

  kupra2_web_present__deps: ['$K'],
  // One ImageData over the whole of the device's picture, made again only
  // when the memory it lies in has grown: each present puts the part that
  // changed, with nothing made for it.
  kupra2_web_present: function (rgba, left, top, width, height) {
    if (!K.picture || K.picture.data.buffer !== HEAPU8.buffer || K.pictureAt !== rgba) {
      K.picture = new ImageData(new Uint8ClampedArray(HEAPU8.buffer, rgba, 640 * 400 * 4), 640, 400);
      K.pictureAt = rgba;
    }
    K.context2d.putImageData(K.picture, 0, 0, left, top, width, height);
    if (K.fill) {
      const p = K.prescale;
      K.viewContext.drawImage(K.canvas, left, top, width, height, left * p, top * p, width * p, height * p);
    }
  },
});
