// Checks the framing of an ESC/POS stream with npos, an ESC/POS parser nobody on this
// project wrote: the parser must account for every byte, and every GS 8 L band must be
// followed by its GS ( L print command. Prints the command counts as JSON; exits 1 when the
// framing is wrong.
//
// Usage: node check-escpos.js STREAM
'use strict';
const fs = require('fs');
const npos = require('npos');

const stream = fs.readFileSync(process.argv[2]);
npos.parser().parse(stream).then((ast) => {
  const problems = [];
  if (ast.error) problems.push(`parser error: ${ast.error}`);
  let end = 0;
  let bands = 0;
  let prints = 0;
  ast.tree.forEach((node, i) => {
    if (node.offset !== end) problems.push(`bytes ${end} to ${node.offset} not parsed`);
    end = node.offset + node.length;
    const name = `${node.ascii} ${node.fn}`;
    if (name === 'GS 8L') {
      bands += 1;
      const next = ast.tree[i + 1];
      if (!next || `${next.ascii} ${next.fn}` !== 'GS (L') {
        problems.push(`GS 8 L at ${node.offset} not followed by GS ( L`);
      }
      // p1..p4 count the bytes after them: the node is GS 8 L, p1..p4 and that many bytes.
      const declared = stream.readUInt32LE(node.offset + 3);
      if (node.length !== 7 + declared) problems.push(`GS 8 L at ${node.offset}: bad length`);
    } else if (name === 'GS (L') {
      prints += 1;
    }
  });
  if (end !== stream.length) problems.push(`bytes ${end} to ${stream.length} not parsed`);
  console.log(JSON.stringify({ bands, prints, commands: ast.tree.length, problems }));
  process.exit(problems.length === 0 && bands > 0 ? 0 : 1);
}, (error) => {
  console.error(`npos could not parse the stream: ${error}`);
  process.exit(1);
});
