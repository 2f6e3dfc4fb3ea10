// Validates CycloneDX JSON documents with the CycloneDX project's own validator, strictly (no
// property the schema does not name), against the schema of the version each one declares.
//   node validate.mjs <bom.json>...
// Exit code 0: all valid; 1: one is not (its errors on standard output); 2: the validator failed.
import { readFileSync } from 'node:fs'
import { Spec, Validation } from '@cyclonedx/cyclonedx-library'

let invalid = 0
try {
  for (const path of process.argv.slice(2)) {
    const text = readFileSync(path, 'utf8')
    const version = JSON.parse(text).specVersion
    if (!Spec.SpecVersionDict[version]) {
      console.log(`${path}: no CycloneDX version the validator knows: ${version}`)
      invalid++
      continue
    }
    const errors = await new Validation.JsonStrictValidator(version).validate(text)
    if (errors === null) {
      console.log(`${path}: valid CycloneDX ${version}`)
    } else {
      console.log(`${path}: not valid CycloneDX ${version}:\n${JSON.stringify(errors, null, 2)}`)
      invalid++
    }
  }
} catch (error) {
  console.error(`validate.mjs: ${error.stack || error}`)
  process.exit(2)
}
process.exit(invalid ? 1 : 0)
