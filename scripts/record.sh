#!/bin/bash
# Writes the record that goes beside an installer (or, with --signer, prints the subject of a
# signed installer's or a certificate's signer as Windows shows it); scripts/record.py says what
# the record holds.
#   record.sh <installer> <product file> <driver setup file> <version> <record file>
#   record.sh --signer <signed installer.exe | certificate, PEM or DER>
set -euo pipefail
command -v python3 >/dev/null || { echo "record.sh: python3 is not installed" >&2; exit 1; }
exec python3 "$(dirname "${BASH_SOURCE[0]}")/record.py" "$@"
