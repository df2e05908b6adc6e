# Shared by scripts/setup.sh and scripts/build-windows.sh (sourced, not run).

sudo_if_needed() { if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi; }

# Installs those of the given Debian packages that are missing.
install_packages() {
    local missing=() package
    for package in "$@"; do
        dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" || missing+=("$package")
    done
    if [ ${#missing[@]} -gt 0 ]; then
        sudo_if_needed apt-get update
        sudo_if_needed env DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "${missing[@]}"
    fi
}

# The Jost typefaces (SIL Open Font Licence), embedded by the build. npm comes
# with the machine's Node.js where it has one; otherwise Debian's.
install_fonts() {
    if [ ! -f node_modules/@expo-google-fonts/jost/500Medium/Jost_500Medium.ttf ]; then
        command -v npm >/dev/null || install_packages nodejs npm
        npm install --no-audit --no-fund --no-package-lock
    fi
}
