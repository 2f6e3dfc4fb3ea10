#!/usr/bin/env python3
"""The installer's bill of materials: valid CycloneDX by the CycloneDX project's own validator
(installed with npm, at the versions of tests/release/cyclonedx/package-lock.json, into a folder of
the test's own), and right where it can go wrong: the installer's and both payloads' SHA-256,
wxWidgets' version against the toolkit's own word, zlib and the runtime named with the versions
dpkg has, and the same bytes for the same inputs.

  sbom_check.py <windows|linux> <installer> <product> <driver setup> <version> <toolkit prefix or ""> <folder of its own>
"""
import hashlib
import json
import os
import shutil
import subprocess
import sys
import tempfile

here = os.path.dirname(os.path.abspath(__file__))
sbom = os.path.join(here, "..", "..", "scripts", "sbom.py")
platform, version, prefix = sys.argv[1], sys.argv[5], sys.argv[6]
installer, product, driver, folder = (os.path.abspath(path) for path in sys.argv[2:5] + sys.argv[7:8])
failures = []


def Fail(text):
    failures.append(text)
    print("FAIL:", text)


def Skip(text):
    print("SKIPPED:", text)
    sys.exit(77)


def Sha256(path):
    with open(path, "rb") as file:
        return hashlib.sha256(file.read()).hexdigest()


def Output(*command, **options):
    return subprocess.run(command, capture_output=True, text=True, check=True, **options).stdout.strip()


# The validator, in a folder of the test's own; npm's cache there too, never in the home folder.
validator = os.path.join(folder, "validator")
environment = dict(os.environ, HOME=folder, npm_config_cache=os.path.join(folder, "npm-cache"),
                   npm_config_update_notifier="false")
if not shutil.which("node") or not shutil.which("npm"):
    Skip("node and npm are needed for the CycloneDX validator (apt-get install nodejs npm)")
os.makedirs(validator, exist_ok=True)
for name in ("package.json", "package-lock.json", "validate.mjs"):
    source = os.path.join(here, "cyclonedx", name)
    target = os.path.join(validator, name)
    if not os.path.exists(target) or open(source, "rb").read() != open(target, "rb").read():
        shutil.copyfile(source, target)
        shutil.rmtree(os.path.join(validator, "node_modules"), ignore_errors=True)
if not os.path.isdir(os.path.join(validator, "node_modules")):
    install = subprocess.run(["npm", "ci", "--no-audit", "--no-fund", "--ignore-scripts"], cwd=validator,
                             env=environment, capture_output=True, text=True)
    if install.returncode != 0:
        shutil.rmtree(os.path.join(validator, "node_modules"), ignore_errors=True)
        Skip(f"npm could not install the CycloneDX validator (is the npm registry reachable?): {install.stderr[-600:]}")


def Validate(*paths):
    run = subprocess.run(["node", os.path.join(validator, "validate.mjs"), *paths], cwd=validator,
                         env=environment, capture_output=True, text=True)
    if run.returncode not in (0, 1):
        Fail(f"the validator failed: {run.stdout}{run.stderr}")
    return run.returncode == 0, run.stdout


work = tempfile.mkdtemp(dir=folder, prefix="run.")


def MakeBom(name, target=installer, epoch="1700000000"):
    out = os.path.join(work, name)
    environment = {key: value for key, value in os.environ.items() if key != "SOURCE_DATE_EPOCH"}
    if epoch:
        environment["SOURCE_DATE_EPOCH"] = epoch
    command = [sys.executable, sbom, "--platform", platform, "--installer", target, "--product", product,
               "--driver", driver, "--version", version, "--out", out]
    if prefix:
        command += ["--toolkit-prefix", prefix]
    run = subprocess.run(command, env=environment, capture_output=True, text=True)
    if run.returncode != 0:
        Fail(f"sbom.py failed: {run.stderr}")
        sys.exit(1)
    return out


bomFile = MakeBom("bom.json")
valid, said = Validate(bomFile)
print(said, end="")
if not valid:
    Fail("the bill of materials is not valid CycloneDX")

# The validator finds faults: each of these changes makes the document invalid.
bom = json.load(open(bomFile))
broken = {
    "a SHA-256 that is no hex": lambda b: b["metadata"]["component"]["hashes"][0].update(content="not a hash"),
    "a property the schema does not have": lambda b: b.update(installer="ov_ni-setup"),
    "a component without a name": lambda b: b["components"][0].pop("name"),
}
for what, change in broken.items():
    copy = json.loads(json.dumps(bom))
    change(copy)
    path = os.path.join(work, "broken.json")
    json.dump(copy, open(path, "w"))
    if Validate(path)[0]:
        Fail(f"the validator accepts {what}")

# Content.
def Components(items):
    for item in items:
        yield item
        yield from Components(item.get("components", []))


components = list(Components(bom["components"]))
byName = {}
for component in components:
    byName.setdefault(component["name"], []).append(component)


def One(name):
    found = byName.get(name, [])
    if len(found) != 1:
        Fail(f"{len(found)} components named {name}, expected 1")
        return {}
    return found[0]


def Hash(component):
    return next((h["content"] for h in component.get("hashes", []) if h["alg"] == "SHA-256"), None)


def Property(component, name):
    return next((p["value"] for p in component.get("properties", []) if p["name"] == name), None)


def DebianVersion(package):
    return Output("dpkg-query", "-W", "-f", "${Version}", package)


installerComponent = bom["metadata"]["component"]
if Hash(installerComponent) != Sha256(installer):
    Fail(f"the installer's SHA-256 is {Hash(installerComponent)}, the file's {Sha256(installer)}")
if installerComponent.get("version") != version:
    Fail(f"the installer's version is {installerComponent.get('version')}, expected {version}")
payloads = {Property(c, "ov_ni:payload"): c for c in components if Property(c, "ov_ni:payload")}
for role, path in (("product", product), ("driver setup", driver)):
    if Hash(payloads.get(role, {})) != Sha256(path):
        Fail(f"the {role}'s SHA-256 is {Hash(payloads.get(role, {}))}, the file's {Sha256(path)}")
if len(payloads) != 2:
    Fail(f"payloads: {sorted(payloads)}, expected the product and the driver setup")

if platform == "windows":
    toolkitVersion = Output("sh", os.path.join(prefix, "bin", "wx-config"), f"--prefix={prefix}", "--version")
else:
    toolkitVersion = Output("wx-config", "--version")
wx = One("wxWidgets")
if wx.get("version") != toolkitVersion:
    Fail(f"wxWidgets {wx.get('version')} in the bill of materials, the toolkit is {toolkitVersion}")

# <name in the bill of materials>: <Debian package whose version it must carry>
if platform == "windows":
    expected = {"zlib": "libz-mingw-w64-dev", "mingw-w64-crt": "mingw-w64-x86-64-dev",
                "winpthreads": "mingw-w64-x86-64-dev", "libstdc++": "g++-mingw-w64-x86-64-posix",
                "libgcc": "gcc-mingw-w64-x86-64-posix"}
    inside = [c["name"] for c in wx.get("components", [])]
    if "nanosvg" not in inside:
        Fail(f"wxWidgets' static build compiles nanosvg in, the bill of materials names {inside}")
else:
    expected = {"zlib": "zlib1g", "glibc": "libc6", "libstdc++": "libstdc++6", "libgcc": "libgcc-s1",
                "libwxgtk3.2-1": "libwxgtk3.2-1", "libwxbase3.2-1": "libwxbase3.2-1"}
for name, package in expected.items():
    component = One(name)
    said = Property(component, "ov_ni:debian-package")
    if said != f"{package} {DebianVersion(package)}":
        Fail(f"{name}: the bill of materials says '{said}', dpkg has {package} {DebianVersion(package)}")
    if f"/{package}@" not in component.get("purl", ""):
        Fail(f"{name}: the purl {component.get('purl')} does not name {package}")
    linking = Property(component, "ov_ni:linking") or ""
    if not linking.startswith("static" if platform == "windows" else "dynamic"):
        Fail(f"{name}: linked '{linking}'")

references = {c["bom-ref"] for c in components} | {installerComponent["bom-ref"]}
for entry in bom.get("dependencies", []):
    for reference in [entry["ref"], *entry.get("dependsOn", [])]:
        if reference not in references:
            Fail(f"the dependency graph names {reference}, which no component is")

# The same inputs give the same bytes; another installer another serial number and hash; the time
# is SOURCE_DATE_EPOCH's, and none without it.
again = MakeBom("again.json")
if open(again, "rb").read() != open(bomFile, "rb").read():
    Fail("two runs with the same inputs differ")
if bom["metadata"].get("timestamp") != "2023-11-14T22:13:20Z":
    Fail(f"the time is {bom['metadata'].get('timestamp')}, SOURCE_DATE_EPOCH 1700000000 is 2023-11-14T22:13:20Z")
if "timestamp" in json.load(open(MakeBom("no-epoch.json", epoch=None)))["metadata"]:
    Fail("a time without SOURCE_DATE_EPOCH")
other = os.path.join(work, os.path.basename(installer))
shutil.copyfile(installer, other)
with open(other, "ab") as file:
    file.write(b"\0")
otherBom = json.load(open(MakeBom("other.json", target=other)))
if otherBom["serialNumber"] == bom["serialNumber"]:
    Fail("another installer has the same serial number")
if Hash(otherBom["metadata"]["component"]) != Sha256(other):
    Fail("another installer's SHA-256 is not its own")

shutil.rmtree(work)
if failures:
    print(f"{len(failures)} failures")
    sys.exit(1)
print(f"the {platform} bill of materials is valid CycloneDX {bom['specVersion']}, with {len(components)} components, "
      f"wxWidgets {toolkitVersion}, both payloads and the installer with their SHA-256")
