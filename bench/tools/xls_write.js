// SheetJS's side of the xls benchmark's writing: a BIFF8 workbook with one sheet per CSV file
// (UTF-8), named after the file, every field kept as text.
//   node xls_write.js XLSX-MODULE-DIR OUT.xls IN.csv...
'use strict';
const fs = require('fs');
const path = require('path');
const [, , moduleDir, out, ...inputs] = process.argv;
if (!out || inputs.length === 0) {
  console.error('usage: node xls_write.js XLSX-MODULE-DIR OUT.xls IN.csv...');
  process.exit(2);
}
const XLSX = require(moduleDir);
const book = XLSX.utils.book_new();
for (const input of inputs) {
  const csv = XLSX.read(fs.readFileSync(input, 'utf8'), { type: 'string', raw: true });
  XLSX.utils.book_append_sheet(book, csv.Sheets[csv.SheetNames[0]], path.basename(input, '.csv'));
}
XLSX.writeFile(book, out, { bookType: 'biff8' });
