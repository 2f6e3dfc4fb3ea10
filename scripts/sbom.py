#!/usr/bin/env python3
"""Writes the bill of materials of an installer as CycloneDX 1.5 JSON: what the installer contains.

  sbom.py --platform windows|linux --installer F --product F --driver F --version V
          [--toolkit-prefix DIR] --out F

- metadata.component: the installer (its name, the product's version, its SHA-256);
- the two payloads: the product ov_ni and the driver setup CDM212364_Setup.exe, with their SHA-256;
- wxWidgets with what it brings. Windows: the static wxMSW under --toolkit-prefix (the version its
  wx-config tells, the Debian source package it was built from, its archives, and the third-party
  code compiled into them: nanosvg, and any of the toolkit's own copies of zlib, libpng, ... whose
  archive the build installed). Linux: Debian's wxGTK packages, with the packages they link;
- the C and C++ runtime. Windows: linked statically, from the cross compiler's Debian packages
  (mingw-w64's CRT and winpthreads, libstdc++, libgcc), found by the files the compiler links.
  Linux: linked dynamically, the Debian packages of the libraries the installer names (glibc,
  libstdc++, libgcc), as installed on the building machine;
- zlib: libz-mingw-w64-dev, static, on Windows; zlib1g on Linux.

Versions and files come from the machine that built the installer (dpkg, the compiler, the toolkit),
never from a list of our own. The output depends on the inputs alone: the serial number is a UUID
derived from the installer's SHA-256, and metadata.timestamp is SOURCE_DATE_EPOCH's time when it
is set, absent otherwise.
"""
import argparse
import datetime
import glob
import json
import os
import re
import subprocess
import sys
import urllib.parse
import uuid

sys.dont_write_bytecode = True  # no cache of record.py's in the source folder
from record import Sha256  # noqa: E402 (scripts/record.py, beside this script)

gMingwCompiler = "x86_64-w64-mingw32-g++-posix"  # as cmake/mingw-w64-x86_64.cmake names it
gGccLicense = "GPL-3.0-or-later WITH GCC-exception-3.1"
gWxLicense = "LGPL-2.0-or-later WITH WxWindows-exception-3.1"
# The toolkit's own copies of third-party libraries, each built as an archive of its own when used.
gBundledArchives = {"wxzlib": "zlib", "wxpng": "libpng", "wxjpeg": "libjpeg", "wxtiff": "libtiff",
                    "wxregexu": "PCRE2", "wxexpat": "expat", "wxscintilla": "Scintilla", "wxlexilla": "Lexilla"}


class SbomError(Exception):
    pass


def Run(*command):
    try:
        return subprocess.run(command, capture_output=True, text=True, check=True).stdout
    except (OSError, subprocess.CalledProcessError) as error:
        raise SbomError(f"{' '.join(command)} failed: {getattr(error, 'stderr', '') or error}")


def UpstreamVersion(debianVersion):
    """The upstream release in a Debian version: 1:1.2.13.dfsg-1 is 1.2.13, 12.2.0-14+deb12u1 is 12.2.0."""
    upstream = debianVersion.split(":", 1)[-1].rsplit("-", 1)[0]
    match = re.match(r"[0-9]+(\.[0-9]+)*", upstream)
    return match.group(0) if match else upstream


def Distribution():
    fields = {}
    with open("/etc/os-release") as file:
        for line in file:
            key, _, value = line.strip().partition("=")
            fields[key] = value.strip('"')
    return fields.get("ID", "debian"), fields.get("VERSION_CODENAME", "")


class cDebianPackages:
    """Installed Debian packages as components: name, version, architecture and purl from dpkg,
    read once (the machine's own architecture first where a package is installed for several)."""

    def __init__(self):
        self.mVendor, self.mCodename = Distribution()
        native = Run("dpkg", "--print-architecture").strip()
        self.mInstalled = {}
        listing = Run("dpkg-query", "-W", "-f", "${db:Status-Status}\t${Package}\t${Version}\t${Architecture}\t${Depends}\n")
        for line in sorted(listing.splitlines(), key=lambda line: line.split("\t")[3] != native):
            status, package, version, architecture, depends = line.split("\t")
            if status == "installed":
                self.mInstalled.setdefault(package, (version, architecture, depends))

    def Component(self, package, name=None, license=None, **extra):
        if package not in self.mInstalled:
            raise SbomError(f"the Debian package {package} is not installed")
        version, architecture, _ = self.mInstalled[package]
        purl = (f"pkg:deb/{self.mVendor}/{package}@{urllib.parse.quote(version, safe='')}"
                f"?arch={architecture}" + (f"&distro={self.mCodename}" if self.mCodename else ""))
        component = Component("library", name or package, UpstreamVersion(version), purl=purl,
                              license=license, **extra)
        component["properties"].append({"name": "ov_ni:debian-package", "value": f"{package} {version}"})
        return component

    def OwnerOf(self, paths):
        """The package of each file that dpkg knows, by path (Debian 12 merges /lib into /usr/lib,
        and dpkg keeps the path the package ships)."""
        output = subprocess.run(["dpkg-query", "-S", *paths], capture_output=True, text=True).stdout
        owners = {}
        for line in output.splitlines():
            packages, _, path = line.partition(": ")
            owners[path] = packages.split(",")[0].split(":")[0].strip()
        return owners

    def Depends(self, package):
        """The installed packages that a package depends on (the first installed of alternatives)."""
        names = []
        for choice in filter(None, (part.strip() for part in self.mInstalled[package][2].split(","))):
            installed = [name for name in (alternative.split("(")[0].split(":")[0].strip()
                                           for alternative in choice.split("|")) if name in self.mInstalled]
            names += installed[:1]
        return names


def Component(kind, name, version=None, purl=None, license=None, sha256=None, description=None,
              properties=(), components=None):
    component = {"type": kind, "bom-ref": purl or (f"{name}@{version}" if version else name), "name": name}
    if version:
        component["version"] = version
    if description:
        component["description"] = description
    if sha256:
        component["hashes"] = [{"alg": "SHA-256", "content": sha256}]
    if license:
        component["licenses"] = [{"expression": license}]
    if purl:
        component["purl"] = purl
    component["properties"] = [{"name": key, "value": value} for key, value in properties]
    if components:
        component["components"] = components
    return component


def Payloads(options, productName):
    return [
        Component("application", "ov_ni", options.version, sha256=Sha256(options.product),
                  description=f"the product, installed as {productName}",
                  properties=[("ov_ni:payload", "product")]),
        Component("application", "CDM212364_Setup.exe", sha256=Sha256(options.driver),
                  description="the USB driver setup program, written and run when asked",
                  properties=[("ov_ni:payload", "driver setup")]),
    ]


# --- Windows: everything is linked statically into the installer -------------------------------

def WindowsToolkit(prefix):
    if not prefix or not os.path.isfile(os.path.join(prefix, "bin", "wx-config")):
        raise SbomError(f"--toolkit-prefix must name the static wxMSW (with bin/wx-config): '{prefix}'")
    version = Run("sh", os.path.join(prefix, "bin", "wx-config"), f"--prefix={prefix}", "--version").strip()
    source = None
    stamp = os.path.join(prefix, ".ov_ni-complete")
    if os.path.isfile(stamp):
        with open(stamp) as file:
            source = next((line.split("=", 1)[1].split() for line in file if line.startswith("source=")), None)
    archives = sorted(os.path.basename(path) for path in glob.glob(os.path.join(prefix, "lib", "*.a")))
    bundled = []
    setups = glob.glob(os.path.join(prefix, "lib", "wx", "include", "*", "wx", "setup.h"))
    if not setups:
        raise SbomError(f"no wx/setup.h under {prefix}/lib/wx/include")
    with open(setups[0]) as file:
        setup = file.read()

    def Enabled(feature):
        return re.search(rf"^\s*#\s*define\s+{feature}\s+1\s*$", setup, re.M)

    # Built in from the toolkit's own copy unless the build was told to take nanosvg from outside.
    if Enabled("wxUSE_NANOSVG") and not Enabled("wxUSE_NANOSVG_EXTERNAL"):
        bundled.append(Component("library", "nanosvg", license="Zlib",
                                 description=f"wxWidgets {version}'s copy (3rdparty/nanosvg), compiled into its core library"))
    for archive in archives:
        stem = re.sub(r"-[0-9.]+(-.*)?\.a$", "", archive[3:])
        if stem in gBundledArchives:
            bundled.append(Component("library", gBundledArchives[stem],
                                     description=f"wxWidgets {version}'s copy, the archive {archive}"))
    purl = None
    properties = [("ov_ni:linking", "static"), ("ov_ni:archives", " ".join(archives))]
    if source:
        purl = f"pkg:deb/debian/{source[0]}@{urllib.parse.quote(source[1], safe='')}?arch=source"
        properties.append(("ov_ni:built-from", f"Debian source package {source[0]} {source[1]}"))
    return Component("library", "wxWidgets", version, purl=purl, license=gWxLicense,
                     description="wxMSW, static, as scripts/setup-windows-toolchain.sh configures it",
                     properties=properties, components=bundled)


def WindowsRuntime(debian):
    """The static runtime the cross compiler links: each part found by a file it links."""
    parts = [("mingw-w64-crt", "libmingwex.a", None, "mingw-w64's C runtime (it calls msvcrt.dll of Windows)"),
             ("winpthreads", "libwinpthread.a", None, "mingw-w64's POSIX threads, under libstdc++'s std::thread"),
             ("libstdc++", "libstdc++.a", gGccLicense, "the C++ standard library"),
             ("libgcc", "libgcc.a", gGccLicense, "GCC's support library")]
    components = []
    for name, file, license, description in parts:
        path = os.path.realpath(Run(gMingwCompiler, f"-print-file-name={file}").strip())
        owner = debian.OwnerOf([path]).get(path)
        if not owner:
            raise SbomError(f"{gMingwCompiler} links {file} from {path}, which no Debian package holds")
        component = debian.Component(owner, name, license, description=description,
                                     properties=[("ov_ni:linking", "static"), ("ov_ni:file", file)])
        component["bom-ref"] = f"{name}:{component['purl']}"
        components.append(component)
    return components


def Windows(options, debian):
    zlib = debian.Component("libz-mingw-w64-dev", "zlib", "Zlib", description="zlib, libz.a",
                            properties=[("ov_ni:linking", "static")])
    components = Payloads(options, "ov_ni.exe") + [WindowsToolkit(options.toolkit_prefix)] + WindowsRuntime(debian) + [zlib]
    return components, {}


# --- Linux: Debian's libraries, linked dynamically ----------------------------------------------

# The packages with a name of their own in the bill of materials; the others go by their package name.
gLinuxNames = {"libc6": ("glibc", "LGPL-2.1-or-later"), "libstdc++6": ("libstdc++", gGccLicense),
               "libgcc-s1": ("libgcc", gGccLicense), "zlib1g": ("zlib", "Zlib"),
               "libwxbase3.2-1": (None, gWxLicense), "libwxgtk3.2-1": (None, gWxLicense)}


def NeededLibraries(installer):
    """The libraries the installer names (DT_NEEDED), each with its path as the loader finds it."""
    needed = re.findall(r"\(NEEDED\).*\[(.+)\]", Run("readelf", "-d", installer))
    found = {}
    for line in Run("ldconfig", "-p").splitlines()[1:]:
        match = re.match(r"\s*(\S+) \((.*)\) => (\S+)", line)
        if match and "x86-64" in match.group(2):
            found.setdefault(match.group(1), match.group(3))
    missing = [name for name in needed if name not in found]
    if missing:
        raise SbomError(f"the loader does not find {', '.join(missing)}")
    return {name: found[name] for name in needed}


def LinkedPackages(installer, debian):
    """The Debian packages of the libraries the installer names, in their order, each once."""
    candidates = {}
    for soname, path in NeededLibraries(installer).items():
        # Debian 12 merges /lib into /usr/lib, and dpkg knows the path its package ships.
        paths = {path, os.path.realpath(path)}
        candidates[soname] = sorted(paths | {found[4:] if found.startswith("/usr/") else "/usr" + found
                                             for found in paths})
    owners = debian.OwnerOf(sorted({path for paths in candidates.values() for path in paths}))
    packages = []
    for soname, paths in candidates.items():
        owner = next((owners[path] for path in paths if path in owners), None)
        if not owner:
            raise SbomError(f"no Debian package holds {soname} ({paths[0]})")
        if owner not in packages:
            packages.append(owner)
    return packages


def Linux(options, debian):
    """Returns the components and the dependency graph: the installer links the packages it names;
    Debian's wxWidgets packages (inside the component wxWidgets) link the packages they depend on."""
    direct = LinkedPackages(options.installer, debian)
    toolkit = [package for package in direct if package.startswith("libwx")]
    if "libwxgtk3.2-1" not in toolkit:
        raise SbomError("the installer does not link Debian's wxGTK 3.2 (libwxgtk3.2-1)")
    links = {package: debian.Depends(package) for package in toolkit}
    packages = direct + [dependency for package in toolkit for dependency in links[package]]
    packages = list(dict.fromkeys(packages))
    component = {}
    for package in packages:
        name, license = gLinuxNames.get(package, (None, None))
        how = "directly" if package in direct else "through " + ", ".join(
            owner for owner in toolkit if package in links[owner])
        component[package] = debian.Component(package, name, license,
                                              properties=[("ov_ni:linking", f"dynamic, {how}")])
    wxgtk = component["libwxgtk3.2-1"]["properties"][-1]["value"].split()[1]
    wx = Component("library", "wxWidgets", UpstreamVersion(wxgtk), license=gWxLicense,
                   description="Debian's wxGTK, linked dynamically", properties=[("ov_ni:linking", "dynamic")],
                   components=[component[package] for package in toolkit])
    ref = {package: component[package]["bom-ref"] for package in packages}
    graph = {wx["bom-ref"]: [ref[package] for package in toolkit]}
    graph.update({ref[package]: [ref[dependency] for dependency in links[package]] for package in toolkit})
    others = [component[package] for package in packages if package not in toolkit]
    uses = [wx["bom-ref"]] + [ref[package] for package in direct if package not in toolkit]
    return Payloads(options, "ov_ni") + [wx] + others, graph, uses


def Bom(options):
    debian = cDebianPackages()
    if options.platform == "windows":
        components, dependencies = Windows(options, debian)
        uses = [component["bom-ref"] for component in components[2:]]
    else:
        components, dependencies, uses = Linux(options, debian)
    installerSha256 = Sha256(options.installer)
    name = os.path.basename(options.installer)
    installer = Component("application", name, options.version, sha256=installerSha256,
                          purl=f"pkg:generic/ov_ni-setup@{urllib.parse.quote(options.version, safe='')}",
                          description=f"the ov_ni installer for {options.platform.capitalize()}",
                          properties=[("ov_ni:platform", options.platform)])
    metadata = {}
    if os.environ.get("SOURCE_DATE_EPOCH"):
        moment = datetime.datetime.fromtimestamp(int(os.environ["SOURCE_DATE_EPOCH"]), datetime.timezone.utc)
        metadata["timestamp"] = moment.strftime("%Y-%m-%dT%H:%M:%SZ")
    metadata["component"] = installer
    # The installer holds the payloads and whatever is linked statically; it uses what it links.
    graph = [{"ref": installer["bom-ref"], "dependsOn": uses}]
    graph += [{"ref": ref, "dependsOn": refs} for ref, refs in dependencies.items()]
    return {
        "$schema": "http://cyclonedx.org/schema/bom-1.5.schema.json",
        "bomFormat": "CycloneDX",
        "specVersion": "1.5",
        "serialNumber": "urn:uuid:" + str(uuid.uuid5(uuid.NAMESPACE_URL, "urn:sha256:" + installerSha256)),
        "version": 1,
        "metadata": metadata,
        "components": components,
        "dependencies": graph,
    }


def Main():
    parser = argparse.ArgumentParser(description="Writes the CycloneDX bill of materials of an installer.")
    parser.add_argument("--platform", choices=["windows", "linux"], required=True)
    parser.add_argument("--installer", required=True)
    parser.add_argument("--product", required=True)
    parser.add_argument("--driver", required=True)
    parser.add_argument("--version", required=True)
    parser.add_argument("--toolkit-prefix", help="the static wxMSW (Windows)")
    parser.add_argument("--out", required=True)
    options = parser.parse_args()
    try:
        text = json.dumps(Bom(options), indent=2) + "\n"
        temporary = options.out + ".tmp"
        with open(temporary, "w") as file:
            file.write(text)
        os.replace(temporary, options.out)
    except (OSError, SbomError) as error:
        print(f"sbom.py: {error}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(Main())
