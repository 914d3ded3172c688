// SheetJS's side of the xls benchmark's load: reads FILE, every cell's value, and prints the
// checksum every reader prints (see xls_check.py). Formatted texts, HTML and styles are not
// asked for: only the values.
//   node xls_read.js XLSX-MODULE-DIR FILE
'use strict';
const [, , moduleDir, file] = process.argv;
if (!file) {
  console.error('usage: node xls_read.js XLSX-MODULE-DIR FILE');
  process.exit(2);
}
const XLSX = require(moduleDir);
const book = XLSX.readFile(file, { cellText: false, cellHTML: false, cellStyles: false, cellNF: false });
let cells = 0, numbers = 0, texts = 0, chars = 0, utf8 = 0, sum = 0;
const surrogate = /[\uD800-\uDBFF][\uDC00-\uDFFF]/g;
for (const name of book.SheetNames) {
  const sheet = book.Sheets[name];
  for (const key in sheet) {
    if (key[0] === '!') continue;
    const cell = sheet[key];
    if (cell.t === 'n') {
      ++cells; ++numbers; sum += cell.v;
    } else if (cell.t === 's' && cell.v !== '') {
      ++cells; ++texts;
      const pairs = cell.v.match(surrogate);
      chars += cell.v.length - (pairs ? pairs.length : 0);
      utf8 += Buffer.byteLength(cell.v, 'utf8');
    }
  }
}
// Seventeen significant digits, as the other readers print them.
console.log(`cells ${cells} numbers ${numbers} sum ${sum.toPrecision(17)} texts ${texts} chars ${chars} utf8 ${utf8}`);
