// The page's side of the world BEST PLAYERS table (kupra2-server): after a
// game whose result entered the table, a button that sends its replay to
// the server, never on its own; the rank or the server's reason shown; a
// replay that could not be sent kept in this browser and offered again;
// the world's top ten under the picture. Behind a world table each title
// begins from a start the table dealt (taken ahead, so that it is there when
// the title begins), and a Daily game button plays the day's start, the same
// for everyone; a game that began from none is kept here but is no world
// entry. On a plain static web server (no table behind the page) the top ten
// stays hidden and a replay stays kept.
'use strict';
(function () {
  const KEPT = 'kupra2-world-kept'; // replays not yet sent, oldest first
  const MOST_KEPT = 20;
  const el = function (id) {
    return document.getElementById(id);
  };

  function kept() {
    try {
      const list = JSON.parse(localStorage.getItem(KEPT) || '[]');
      return Array.isArray(list)
        ? list.filter(function (k) {
            return k && typeof k.log === 'string';
          })
        : [];
    } catch (err) {
      return [];
    }
  }
  function keep(list) {
    try {
      if (list.length) localStorage.setItem(KEPT, JSON.stringify(list.slice(-MOST_KEPT)));
      else localStorage.removeItem(KEPT);
      return true;
    } catch (err) {
      return false; // storage full or refused: the replay stays only on the page
    }
  }
  function forget(log) {
    keep(
      kept().filter(function (k) {
        return k.log !== log;
      }),
    );
  }

  let offered = null; // the log the button sends
  let nextStart = null; // the start the next title takes: {text, daily}
  let asking = false; // a start is being fetched

  // A start from the table, for the next title.
  function fetchStart(daily) {
    if (asking && !daily) return Promise.resolve(false);
    asking = true;
    return fetch('api/starts', {
      method: 'POST',
      headers: { 'Content-Type': 'application/json' },
      body: JSON.stringify(daily ? { daily: true } : {}),
    })
      .then(function (res) {
        if (res.status !== 201) throw new Error(String(res.status));
        return res.json();
      })
      .then(function (body) {
        asking = false;
        if (!body || typeof body.start !== 'string') return false;
        if (daily || !nextStart || !nextStart.daily) nextStart = { text: body.start, daily: !!daily };
        return true;
      })
      .catch(function () {
        asking = false; // no table behind the page: the games are kept here
        return false;
      });
  }

  // The page's host asks as a title begins; the next one is taken ahead.
  function takeStart() {
    const s = nextStart;
    nextStart = null;
    if (s && s.daily) say("The day's game: the same start for everyone today.");
    if (el('world-daily').hidden === false || s) fetchStart(false);
    return s ? s.text : null;
  }

  function daily() {
    el('world-daily').disabled = true;
    fetchStart(true).then(function (ok) {
      el('world-daily').disabled = false;
      if (!ok) {
        say("The day's game could not be had from the world table.");
        return;
      }
      if (window.kupra2 && window.kupra2.startAgain) window.kupra2.startAgain();
    });
  }

  function say(text) {
    el('world-status').textContent = text;
  }

  function offer(log, words) {
    offered = log;
    el('world').hidden = false;
    el('world-offer').hidden = false;
    el('world-send').disabled = false;
    el('world-send').textContent = 'Send to the world table';
    say(words || 'Your result entered the BEST PLAYERS table.');
  }

  function offerKept() {
    const list = kept();
    if (list.length === 0) return;
    offer(
      list[list.length - 1].log,
      list.length === 1
        ? 'A game kept from before was not sent yet.'
        : list.length + ' games kept from before were not sent yet.',
    );
  }

  // The answer's words for a person.
  function reason(status, body) {
    if (body && typeof body.error === 'string') return body.error;
    return 'the server answered ' + status;
  }

  function send() {
    const log = offered;
    if (log === null) return;
    el('world-send').disabled = true;
    say('Sending…');
    fetch('api/entries', {
      method: 'POST',
      headers: { 'Content-Type': 'application/json' },
      body: JSON.stringify({ log: log, table: null }),
    })
      .then(function (res) {
        return res
          .json()
          .catch(function () {
            return null;
          })
          .then(function (body) {
            if ((res.status === 201 || res.status === 200) && body && typeof body.rank === 'number') {
              forget(log);
              offered = null;
              el('world-send').textContent = 'Sent';
              say(
                (res.status === 201 ? 'Entered the world table at rank ' : 'Already in the world table at rank ') +
                  body.rank +
                  ' with ' +
                  body.score +
                  ' points.',
              );
              showTop();
              setTimeout(offerKept, 4000);
              return;
            }
            if (res.status === 425) {
              // Sent sooner than its game could have been played: the table
              // says when it takes it.
              const wait = Math.max(1, parseInt(res.headers.get('Retry-After') || '1', 10) || 1);
              say('The world table takes this game in ' + wait + ' s; it is sent again then.');
              setTimeout(function () {
                offered = log;
                send();
              }, wait * 1000);
              return;
            }
            const later = res.status === 408 || res.status === 429 || res.status >= 500 || res.status === 404;
            if (later) throw new Error(reason(res.status, body));
            forget(log);
            offered = null;
            say('The world table did not take it: ' + reason(res.status, body) + '.');
          });
      })
      .catch(function (err) {
        // No server, no network, or a server that cannot take it now: the
        // replay waits in this browser.
        const list = kept().filter(function (k) {
          return k.log !== log;
        });
        list.push({ log: log, kept: new Date().toISOString() });
        const stored = keep(list);
        el('world-send').disabled = false;
        el('world-send').textContent = 'Send again';
        say(
          'Not sent (' +
            (err && err.message ? err.message : 'no answer') +
            '). ' +
            (stored ? 'The replay is kept in this browser and offered again later.' : ''),
        );
      });
  }

  function showTop() {
    fetch('api/entries?top=10')
      .then(function (res) {
        if (!res.ok) throw new Error(String(res.status));
        return res.json();
      })
      .then(function (body) {
        const list = el('world-list');
        list.textContent = '';
        for (const e of body.entries || []) {
          const row = document.createElement('tr');
          for (const cell of [e.rank, e.name || '\u2014', e.score, e.rounds, e.date]) {
            const td = document.createElement('td');
            td.textContent = String(cell);
            row.appendChild(td);
          }
          const watch = document.createElement('td');
          const a = document.createElement('a');
          a.href = 'world/watch/' + encodeURIComponent(e.id);
          a.textContent = 'Watch';
          watch.appendChild(a);
          row.appendChild(watch);
          list.appendChild(row);
        }
        el('world-empty').hidden = (body.entries || []).length > 0;
        el('world').hidden = false;
        el('world-top').hidden = false;
      })
      .catch(function () {
        el('world-top').hidden = true; // no table behind this page
      });
  }

  // Called by the page's host when a game has ended whose result entered
  // the table, with the game's log.
  window.kupra2World = {
    offer: function (log) {
      if (typeof log !== 'string' || !log.length) return;
      // A game that began from no dealt start is no world entry.
      if (log.indexOf('\n#: start ') < 0 && el('world-daily').hidden === false) {
        el('world').hidden = false;
        say('Your result entered the BEST PLAYERS table here; it began from no start of the world table.');
        return;
      }
      offer(log);
    },
    takeStart: takeStart,
    kept: kept,
  };

  function start() {
    el('world-send').addEventListener('click', send);
    el('world-daily').addEventListener('click', daily);
    // The page's own address, asked for its headers: kupra2-server marks
    // its pages; a static server's answer has no mark, and the page asks
    // it for nothing more.
    fetch(location.pathname, { method: 'HEAD', cache: 'no-store' })
      .then(function (res) {
        if (!res.headers.get('X-Kupra2-World')) return;
        // Taken ahead, while the game loads: the first title finds it there.
        fetchStart(false);
        showTop();
        el('world-daily').hidden = false;
      })
      .catch(function () {});
    offerKept();
    window.addEventListener('online', offerKept);
  }
  if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', start);
  else start();
})();
