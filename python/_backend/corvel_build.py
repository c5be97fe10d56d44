"""The build backend of the corvel Python package (PEP 517 and PEP 660).

It needs only the standard library, so that `pip install ./python` works
without a network: pip builds in an isolated environment, into which it would
otherwise have to download a backend such as setuptools. The package is pure
Python, so a wheel is the package's files, its metadata and their record.
"""

import base64
import hashlib
import io
import os
import re
import tarfile
import zipfile

_ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
_PACKAGE = "corvel"


def _project():
    """The [project] table's plain string fields of pyproject.toml."""
    with open(os.path.join(_ROOT, "pyproject.toml"), encoding="utf-8") as f:
        text = f.read()
    table = re.search(r"^\[project\]\n(.*?)(?=^\[|\Z)", text, re.M | re.S).group(1)
    fields = dict(re.findall(r'^([\w-]+)\s*=\s*"([^"]*)"', table, re.M))
    for required in ("name", "version"):
        if required not in fields:
            raise RuntimeError(f"pyproject.toml: [project] has no {required}")
    return fields


def _metadata(project):
    lines = [
        "Metadata-Version: 2.1",
        f"Name: {project['name']}",
        f"Version: {project['version']}",
    ]
    if "description" in project:
        lines.append(f"Summary: {project['description']}")
    if "requires-python" in project:
        lines.append(f"Requires-Python: {project['requires-python']}")
    lines.append("License: Apache-2.0")
    readme = os.path.join(_ROOT, "README.md")
    body = ""
    if os.path.exists(readme):
        lines.append("Description-Content-Type: text/markdown")
        with open(readme, encoding="utf-8") as f:
            body = "\n" + f.read()
    return ("\n".join(lines) + "\n" + body).encode("utf-8")


def _wheel_file():
    return b"Wheel-Version: 1.0\nGenerator: corvel_build\nRoot-Is-Purelib: true\nTag: py3-none-any\n"


def _package_files():
    """(archive name, path) of every file of the package, sorted."""
    found = []
    for directory, dirs, files in os.walk(os.path.join(_ROOT, _PACKAGE)):
        dirs[:] = sorted(d for d in dirs if d != "__pycache__")
        for name in sorted(files):
            if name.endswith((".pyc", ".pyo")):
                continue
            path = os.path.join(directory, name)
            found.append((os.path.relpath(path, _ROOT).replace(os.sep, "/"), path))
    return found


def _dist_info(project):
    return f"{project['name']}-{project['version']}.dist-info"


def _write_wheel(wheel_directory, entries):
    """Writes a wheel of entries, (archive name, bytes) pairs, with its
    metadata and RECORD; returns its file name."""
    project = _project()
    info = _dist_info(project)
    entries = list(entries) + [
        (f"{info}/METADATA", _metadata(project)),
        (f"{info}/WHEEL", _wheel_file()),
    ]
    record = io.StringIO()
    for name, data in entries:
        digest = base64.urlsafe_b64encode(hashlib.sha256(data).digest()).rstrip(b"=")
        record.write(f"{name},sha256={digest.decode()},{len(data)}\n")
    record.write(f"{info}/RECORD,,\n")
    entries.append((f"{info}/RECORD", record.getvalue().encode("utf-8")))
    file_name = f"{project['name']}-{project['version']}-py3-none-any.whl"
    with zipfile.ZipFile(os.path.join(wheel_directory, file_name), "w", zipfile.ZIP_DEFLATED) as z:
        for name, data in entries:
            z.writestr(zipfile.ZipInfo(name, date_time=(1980, 1, 1, 0, 0, 0)), data)
    return file_name


def _read(path):
    with open(path, "rb") as f:
        return f.read()


def get_requires_for_build_wheel(config_settings=None):
    return []


def get_requires_for_build_sdist(config_settings=None):
    return []


def get_requires_for_build_editable(config_settings=None):
    return []


def prepare_metadata_for_build_wheel(metadata_directory, config_settings=None):
    project = _project()
    info = os.path.join(metadata_directory, _dist_info(project))
    os.makedirs(info, exist_ok=True)
    with open(os.path.join(info, "METADATA"), "wb") as f:
        f.write(_metadata(project))
    with open(os.path.join(info, "WHEEL"), "wb") as f:
        f.write(_wheel_file())
    return _dist_info(project)


def build_wheel(wheel_directory, config_settings=None, metadata_directory=None):
    return _write_wheel(wheel_directory, [(name, _read(path)) for name, path in _package_files()])


def build_editable(wheel_directory, config_settings=None, metadata_directory=None):
    # The wheel puts the source tree on sys.path through a .pth file.
    return _write_wheel(wheel_directory, [(f"_{_PACKAGE}_editable.pth", (_ROOT + "\n").encode())])


def build_sdist(sdist_directory, config_settings=None):
    project = _project()
    base = f"{project['name']}-{project['version']}"
    file_name = base + ".tar.gz"
    members = [("pyproject.toml", os.path.join(_ROOT, "pyproject.toml")),
               ("README.md", os.path.join(_ROOT, "README.md")),
               ("_backend/corvel_build.py", os.path.abspath(__file__))]
    members += _package_files()
    with tarfile.open(os.path.join(sdist_directory, file_name), "w:gz") as tar:
        for name, path in members:
            if os.path.exists(path):
                tar.add(path, arcname=f"{base}/{name}", recursive=False)
        pkg_info = tarfile.TarInfo(f"{base}/PKG-INFO")
        data = _metadata(project)
        pkg_info.size = len(data)
        tar.addfile(pkg_info, io.BytesIO(data))
    return file_name
