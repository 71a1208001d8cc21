// Renders every label of a ZPL stream to PNG with zpl-renderer-js, a ZPL renderer nobody on
// this project wrote, as an independent check of the filter's graphics. Each label format
// that recalls a graphic (^XG) is rendered together with the graphic downloaded (~DG) before
// it. The renderer places an ^FT graphic by its top edge where printers place it by its
// bottom edge, so the filter's "^FT0,<label height>" is rendered as the same place written
// "^FO0,0". Prints the names of the pictures written.
//
// Usage: node render-zpl.js STREAM PREFIX DOTS_PER_MM
'use strict';
const fs = require('fs');
const { ready } = require('zpl-renderer-js');

async function main() {
  const [streamPath, prefix, dpmmText] = process.argv.slice(2);
  const dpmm = Number(dpmmText);
  const text = fs.readFileSync(streamPath, 'latin1');
  const { api } = await ready;
  let download = '';
  let count = 0;
  for (const match of text.matchAll(/~DG[^^~]*|\^XA[\s\S]*?\^XZ/g)) {
    const part = match[0];
    if (part.startsWith('~DG')) {
      download = part;
      continue;
    }
    if (!part.includes('^XG')) continue;
    const width = /\^PW(\d+)/.exec(part);
    const length = /\^LL(\d+)/.exec(part);
    if (!width || !length) throw new Error('label format without ^PW or ^LL');
    const label = part.replace(/\^FT0,\d+/, '^FO0,0');
    const png = await api.zplToBase64Async(download + label, Number(width[1]) / dpmm,
                                           Number(length[1]) / dpmm, dpmm);
    count += 1;
    const name = `${prefix}-${count}.png`;
    fs.writeFileSync(name, Buffer.from(png, 'base64'));
    console.log(name);
  }
  if (count === 0) throw new Error('no label recalls a graphic');
}

main().catch((error) => {
  console.error(`render-zpl: ${error.message || error}`);
  process.exit(1);
});
