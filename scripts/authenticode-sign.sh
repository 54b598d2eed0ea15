#!/usr/bin/env bash
# authenticode-sign.sh FILE: FILE signed in place with the release's code-signing certificate
# (scripts/signing.sh). makensis runs it on the uninstaller before it goes into the installer.
set -euo pipefail
source "$(dirname "$0")/common.sh"
source "$repo/scripts/signing.sh"
authenticode_sign "$1"
