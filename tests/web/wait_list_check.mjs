// Checks the web build's list of library functions left out of the waits'
// unwinding (KUPRA2_WEB_LIBRARY_WITHOUT_WAITS in src/host/web/web.cmake)
// against the analysis of the program linked without it: which functions
// it would give the unwinding, and why. A function the list leaves out
// must never be on the stack during a wait; the list may take in the
// library only. It fails when a name or pattern of the list takes in a
// function of the game's (its namespace, the page's own classes, main), a
// lambda, or library code that calls what it is given (std::function,
// std::visit, std::invoke), any of which may wait.
//   node wait_list_check.mjs ADVICE LIST
import { readFileSync } from 'node:fs';

const [adviceFile, listFile] = process.argv.slice(2);
// The analysis's names are escaped: \XX for a byte in hex.
const unescape = (name) => name.replace(/\\([0-9a-f]{2})/g, (_, hex) => String.fromCharCode(parseInt(hex, 16)));
const candidates = new Set();
for (const line of readFileSync(adviceFile, 'utf8').split('\n')) {
  const m = /^\[asyncify\] (.*?) (?:can change the state due to .*|is an import that can change the state)$/.exec(line);
  if (m) candidates.add(unescape(m[1]));
}
if (candidates.size === 0) {
  console.error(`${adviceFile}: no analysis in it`);
  process.exit(1);
}
// A pattern's * stands for any run of characters; the rest is literal.
const patterns = readFileSync(listFile, 'utf8')
  .split('\n')
  .filter((p) => p.length > 0);
const matcher = (p) =>
  new RegExp(
    '^' +
      p
        .split('*')
        .map((s) => s.replace(/[.*+?^${}()|[\]\\]/g, '\\$&'))
        .join('[^]*') +
      '$',
  );
const gamelike = (name) =>
  /kupra2|\$_|'lambda'|__function::|visit|invoke/.test(name) ||
  name.startsWith('(anonymous namespace)::') ||
  /^main\b/.test(name);
let failed = false,
  taken = 0;
for (const p of patterns) {
  const re = matcher(p);
  for (const name of candidates) {
    if (!re.test(name)) continue;
    ++taken;
    if (gamelike(name)) {
      console.error(`the list's "${p}" takes in ${name}`);
      failed = true;
    }
  }
}
if (failed) process.exit(1);
console.log(
  `the library left out of the waits' unwinding: ${taken} of the ${candidates.size} functions the analysis ` +
    `would give it, none of the game's`,
);
