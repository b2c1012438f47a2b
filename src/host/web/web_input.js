// The page's keys: the keyboard by KeyboardEvent.code, a tap on the name
// entry's letters, and game controllers, each queued for the game as a key
// press. Its part of the page's object K (web_bridge.js says how the parts
// join) and the program's call that takes the next key.

mergeInto(LibraryManager.library, {
  $K: Object.assign(LibraryManager.library.$K, {
    keys: [], // key presses not yet taken: {code, time, mods}
    nameTarget: null, // the name entry's marker as the keys queued leave it

    // By KeyboardEvent.code, so that any layout gives the same keys. While
    // the game has the keys the browser gets none of those it would
    // otherwise act on (arrows scrolling, the blank, F-keys), except its
    // shortcuts with Ctrl, Alt or Meta; Ctrl+C is the game's quit key. A
    // button or the file picker keeps its own keys.
    onKeyDown: function (e) {
      const t = e.target;
      if (
        t &&
        t !== K.canvas &&
        t !== document.body &&
        t !== K.element('frame') &&
        t !== document.documentElement &&
        /^(BUTTON|INPUT|SELECT|TEXTAREA|A)$/.test(t.tagName)
      )
        return;
      // The first key makes the audio, before the game hears of it: the
      // key's own sound may start at once. Later keys only keep the audio
      // awake, after the game has shown the key's effect.
      const fresh = !K.audio;
      if (fresh) K.startAudio();
      K.takeKey(e);
      if (!fresh) K.startAudio();
    },
    takeKey: function (e) {
      if (K.held) {
        // Any key closes the help, and does nothing else.
        if (!(e.ctrlKey || e.altKey || e.metaKey) || (e.ctrlKey && e.code === 'KeyC')) e.preventDefault();
        if (!e.repeat && e.code !== 'F1') K.showHelp(false);
        else if (e.code === 'F1' && !e.repeat) K.showHelp(false);
        return;
      }
      switch (e.code) {
        case 'F11':
          e.preventDefault();
          if (!e.repeat) K.toggleFullscreen();
          return;
        case 'F1':
          e.preventDefault();
          if (!e.repeat) K.showHelp(true);
          return;
        case 'F6':
        case 'F7':
          e.preventDefault();
          if (!e.repeat) K.changeVolume(e.code === 'F6' ? -10 : 10);
          return;
        case 'F8':
          e.preventDefault();
          if (!e.repeat) K.toggleMute();
          return;
      }
      const ctrlC = e.ctrlKey && e.code === 'KeyC';
      if ((e.ctrlKey || e.altKey || e.metaKey) && !ctrlC) return;
      if (e.code === 'Tab') return; // the way to the buttons
      e.preventDefault();
      // Caps Lock matters to a letter only: an arrow asks nothing more of
      // the event.
      const capsLock = e.code.length === 4 && e.code.startsWith('Key') && e.getModifierState('CapsLock');
      K.press(e.code, e.timeStamp, (e.shiftKey ? 1 : 0) | (capsLock ? 2 : 0) | (e.ctrlKey ? 4 : 0));
    },

    press: function (code, time, mods) {
      K.nameTarget = null;
      K.queue(code, time, mods);
    },

    queue: function (code, time, mods) {
      // Only guards memory against a key held for hours.
      if (K.keys.length < 100000) K.keys.push({ code: code, time: time, mods: mods });
      K.wakeUp();
    },

    // The keys go back to the game after a button has had its click.
    focusGame: function () {
      if (document.activeElement && document.activeElement !== document.body) document.activeElement.blur();
      K.canvas.focus({ preventScroll: true });
    },

    // A tap on a letter of the name entry's row chooses it: the marker is
    // walked there the shorter way round with the game's own arrow steps,
    // then Enter takes the letter, as if the arrows had been pressed.
    // During a replay a tap on the picture is the replay's own key instead
    // (K.replayTap, from web_replay.js).
    tapPicture: function (e) {
      const box = e.currentTarget.getBoundingClientRect();
      if (K.replayTap && K.replayTap((e.clientX - box.left) / box.width, e.timeStamp)) return;
      const x = ((e.clientX - box.left) * 640) / box.width;
      const y = ((e.clientY - box.top) * 400) / box.height;
      const row = Math.floor(y / 16); // 0-based text rows
      if (row < 16 || row > 19) return;
      const lines = K.nameEntryLines();
      if (!lines) return;
      const target = Math.floor((Math.floor(x / 8) - 11) / 2);
      K.chooseLetter(target, e.timeStamp, lines);
    },

    // The name entry's row of letters, then the arrows that delete and add
    // a blank: 28 items.
    letters: 'ＡＢＣＤＥＦＧＨＩＪＫＬＭＮＯＰＱＲＳＴＵＶＷＸＹＺ←→',

    // The text layer's lines while the name entry shows, else null.
    nameEntryLines: function () {
      const lines = UTF8ToString(_kupra2_text_layer()).split('\n');
      return lines[17] && lines[17].indexOf(K.letters) >= 0 ? lines : null;
    },

    // Takes item `target` of the name entry's row: the marker walked there
    // the shorter way round, then Enter.
    chooseLetter: function (target, time, lines) {
      const items = 28;
      if (target < 0 || target >= items) return;
      // The marker on the screen lags behind the steps still queued: after
      // a tap, the place the tap's steps lead to.
      let at = K.nameTarget;
      if (at === null) {
        const cell = K.cellOf(lines[18] || '', '△');
        if (cell < 0) return;
        at = Math.floor((cell - 11) / 2);
      }
      const right = (target - at + items) % items;
      const left = (at - target + items) % items;
      for (let i = 0; i < Math.min(left, right); i++) K.queue(right <= left ? 'ArrowRight' : 'ArrowLeft', time, 0);
      K.queue('Enter', time, 0);
      K.nameTarget = target;
    },

    // On a touch screen the name entry's letters are also a row of buttons
    // at the top of the screen, each large enough for a finger (the
    // picture's own are a fortieth of its width): shown while the name
    // entry is, which the page looks for a few times a second.
    letterStrip: null,
    watchNameEntry: function () {
      const strip = K.element('letters');
      if (!strip) return;
      K.letterStrip = strip;
      Array.from(K.letters).forEach(function (ch, i) {
        const b = document.createElement('button');
        b.textContent = i < 26 ? String.fromCharCode(65 + i) : ch;
        b.setAttribute('aria-label', i < 26 ? String.fromCharCode(65 + i) : i === 26 ? 'delete' : 'blank');
        b.addEventListener('pointerdown', function (e) {
          e.preventDefault();
          K.startAudio();
          const lines = K.nameEntryLines();
          if (lines) K.chooseLetter(i, e.timeStamp, lines);
        });
        strip.appendChild(b);
      });
      setInterval(function () {
        const shown = document.documentElement.classList.contains('touch') && !K.held && K.nameEntryLines() !== null;
        if (strip.hidden === shown) strip.hidden = !shown;
      }, 200);
    },

    // The text cell (0-based) where `mark` stands in a line of the text
    // layer: a character of one byte in Shift-JIS takes one cell, the rest
    // two.
    cellOf: function (line, mark) {
      let cell = 0;
      for (const ch of line) {
        if (ch === mark) return cell;
        const c = ch.codePointAt(0);
        cell += c < 0x80 || (c >= 0xff61 && c <= 0xff9f) ? 1 : 2;
      }
      return -1;
    },

    // Game controllers, mapped as the window maps them: the d-pad's arrows,
    // A for Enter, B for Esc, Start and Back together for the quit key.
    pads: {},
    padLoop: 0,
    padButtons: [
      [12, 'ArrowUp'],
      [13, 'ArrowDown'],
      [14, 'ArrowLeft'],
      [15, 'ArrowRight'],
      [0, 'Enter'],
      [1, 'Escape'],
    ],
    pollPads: function () {
      K.padLoop = 0;
      const pads = navigator.getGamepads ? navigator.getGamepads() : [];
      let any = false;
      for (const pad of pads) {
        if (!pad || !pad.connected) continue;
        any = true;
        const was = K.pads[pad.index] || [];
        const now = pad.buttons.map(function (b) {
          return b.pressed;
        });
        const pressed = function (i) {
          return now[i] && !was[i];
        };
        // (Emscripten's JavaScript optimizer mangles destructuring.)
        for (const b of K.padButtons) {
          if (!pressed(b[0])) continue;
          K.startAudio();
          if (K.held) K.showHelp(false);
          else K.press(b[1], performance.now(), 0);
        }
        if ((pressed(8) && now[9]) || (pressed(9) && now[8])) K.press('Pause', performance.now(), 0);
        K.pads[pad.index] = now;
      }
      if (any) K.padLoop = requestAnimationFrame(K.pollPads);
    },
  }),

  kupra2_web_next_key__deps: ['$K'],
  kupra2_web_next_key: function (code, size, time, mods) {
    const e = K.keys.shift();
    if (!e) return 0;
    K.syncFlags();
    stringToUTF8(e.code, code, size);
    HEAPF64[time >> 3] = e.time;
    HEAP32[mods >> 2] = e.mods;
    return 1;
  },
});
