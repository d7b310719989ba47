'use strict';
// One thread of the concurrency test: runs its own query and its own get
// many times over the shared document and reports any answer that is not
// its own.
const { parentPort, workerData } = require('node:worker_threads');
const je = require('..');

const { index, rounds } = workerData;
let wrong = 0;
for (let r = 0; r < rounds; r++) {
  const rows = je.query(`$.items[${index}][]`);
  if (rows.length !== index + 1 || rows.some((row, i) => row.path !== `$.items[${index}][${i}]` || row.value !== String(index))) {
    wrong++;
  }
  if (je.get(`$.names[${index}]`) !== `"name ${index}"`) wrong++;
}
parentPort.postMessage(wrong);
