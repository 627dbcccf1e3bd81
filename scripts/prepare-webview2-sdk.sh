#!/usr/bin/env bash
# Restores the system web view's SDK (the NuGet package Microsoft.Web.WebView2, at the version
# scripts/webview2-sdk.csproj pins) into the Windows build tree with `dotnet restore`, and links
# it as OUT/sdk, where the build takes build/native/include and build/native/x64 from. dotnet
# keeps its own files under OUT too. Idempotent: a folder restored from the same project file is
# left as it is.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
out=$(realpath -m "${1:-$root/build-windows/third-party/webview2}")
project="$root/scripts/webview2-sdk.csproj"
[ -f "$out/.prepared" ] && cmp -s "$project" "$out/restore/webview2-sdk.csproj" && exit 0

if ! command -v dotnet >/dev/null 2>&1; then
  echo "prepare-webview2-sdk.sh: dotnet (the .NET SDK) is missing;" \
    "it restores the WebView2 SDK that the Windows build needs" >&2
  exit 1
fi

rm -rf "$out"
mkdir -p "$out/restore" "$out/dotnet-home"
cp "$project" "$out/restore/"
# dotnet reads its NuGet settings from its home: a source the user set up still counts.
if [ -f "$HOME/.nuget/NuGet/NuGet.Config" ]; then
  mkdir -p "$out/dotnet-home/.nuget/NuGet"
  cp "$HOME/.nuget/NuGet/NuGet.Config" "$out/dotnet-home/.nuget/NuGet/"
fi

export DOTNET_CLI_TELEMETRY_OPTOUT=1 DOTNET_NOLOGO=1 DOTNET_SKIP_FIRST_TIME_EXPERIENCE=1
export DOTNET_CLI_HOME="$out/dotnet-home" NUGET_PACKAGES="$out/packages"
dotnet restore "$out/restore/webview2-sdk.csproj" --verbosity quiet

# The folder holds this one version only.
sdk=$(find "$out/packages/microsoft.web.webview2" -mindepth 1 -maxdepth 1 -type d)
for file in build/native/include/WebView2.h build/native/x64/WebView2Loader.dll; do
  if [ ! -f "$sdk/$file" ]; then
    echo "prepare-webview2-sdk.sh: the restored package has no $file" >&2
    exit 1
  fi
done
ln -sfn "$sdk" "$out/sdk"
touch "$out/.prepared"
