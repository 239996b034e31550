// Runs the Khronos glTF validator over each .glb given and prints one line per file:
// "<file>: <errors> errors, <warnings> warnings" followed by every error and warning. Exits 1
// when any file has an error or cannot be read.
//   node validate-glb.js <validator module folder> file.glb...
// Image files a model names are separate outputs (the texture converter's); they are not
// loaded, and the validator's note that it could not load them is not counted as an error.
'use strict';
const fs = require('fs');
const path = require('path');
const validator = require(path.resolve(process.argv[2]));

async function main() {
  let failed = false;
  for (const file of process.argv.slice(3)) {
    try {
      const report = await validator.validateBytes(new Uint8Array(fs.readFileSync(file)), {
        uri: path.basename(file),
        maxIssues: 0,
      });
      const external = (m) => m.code === 'IO_ERROR' && (m.pointer || '').startsWith('/images/');
      const messages = report.issues.messages.filter((m) => !external(m));
      const errors = messages.filter((m) => m.severity === 0).length;
      const warnings = messages.filter((m) => m.severity === 1).length;
      const skipped = report.issues.messages.length - messages.length;
      console.log(`${file}: ${errors} errors, ${warnings} warnings` + (skipped ? ` (${skipped} external images not loaded)` : ''));
      for (const m of messages) {
        if (m.severity <= 1) console.log(`  ${m.severity === 0 ? 'error' : 'warning'} ${m.code} ${m.pointer || ''}: ${m.message}`);
      }
      if (errors !== 0) failed = true;
    } catch (error) {
      console.log(`${file}: cannot be validated: ${error}`);
      failed = true;
    }
  }
  process.exit(failed ? 1 : 0);
}
main();
