// Validates .glb files with the Khronos glTF validator. Texture files are not loaded: a missing
// image's IO error is the one error allowed (the game's textures are not here). Prints every
// other error and exits 1 when there is one.
// Usage: node validate_gltf.js NODE_MODULES_DIR FILE.glb...
'use strict';
const fs = require('fs');
const path = require('path');
const validator = require(path.join(path.resolve(process.argv[2]), 'gltf-validator'));

async function main() {
  let failed = false;
  for (const file of process.argv.slice(3)) {
    const report = await validator.validateBytes(new Uint8Array(fs.readFileSync(file)), {
      uri: file,
      maxIssues: 0,
      externalResourceFunction: (uri) => Promise.reject(new Error('not loaded: ' + uri)),
    });
    const errors = report.issues.messages.filter(
      (m) => m.severity === 0 && !(m.code === 'IO_ERROR' && /^\/images\/\d+\/uri$/.test(m.pointer || '')));
    for (const e of errors) console.log(`${file}: ${e.code} ${e.pointer || ''} ${e.message}`);
    console.log(`${file}: ${errors.length} errors, ${report.issues.numWarnings} warnings`);
    if (errors.length) failed = true;
  }
  process.exit(failed ? 1 : 0);
}
main().catch((e) => {
  console.log(String(e));
  process.exit(2);
});
