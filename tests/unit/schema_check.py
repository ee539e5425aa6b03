#!/usr/bin/env python3
"""Holds docs/nep.schema.json in step with the manifest reader.

schema_check.py KEYS_DUMP NEP_PACK SCHEMA MANIFEST...

KEYS_DUMP prints what the reader knows (tests/unit/manifest_keys_dump.cpp,
from kManifestKeys in tools/pack/manifest.cpp). The check fails when
- a key the reader knows is missing from the schema, or the schema has a
  key the reader does not know, or the two give it different types;
- a key has no description, or a table lets other keys through;
- the root names, code pages and deflate levels the schema allows are not
  the reader's;
- a MANIFEST, or the starter that `nep-pack init` writes, does not
  validate; or a manifest broken on purpose (an unknown key, a wrong type,
  a value outside its set) still does.
Prints each finding and "N passed, N failed"."""
import copy
import json
import os
import subprocess
import sys
import tempfile
import tomllib

import jsonschema

findings = []
passed = 0


def check(ok, message):
    global passed
    if ok:
        passed += 1
    else:
        findings.append(message)


def types_of(node):
    """The reader's type name for a schema node, or None."""
    alternatives = node.get("anyOf") or node.get("oneOf") or [node]
    kinds = set()
    for alt in alternatives:
        kind = alt.get("type")
        kinds.update(kind if isinstance(kind, list) else [kind])
    item = node.get("items") or next((a.get("items") for a in alternatives if "items" in a), {})
    item_kind = item.get("type")
    if kinds == {"string"}:
        return "string"
    if kinds == {"integer"}:
        return "integer"
    if kinds == {"boolean"}:
        return "boolean"
    if kinds == {"object"}:
        return "table"
    if kinds == {"array"}:
        return {"string": "string list", "object": "table list"}.get(item_kind)
    if kinds == {"string", "array"} and item_kind == "string":
        return "string or list"
    if kinds == {"integer", "string"}:
        return "integer or string"
    return None


def schema_keys(node, table, out):
    """(table, key) -> (type, node) for every key below the object `node`."""
    check(node.get("additionalProperties") is False,
          "table [%s] of the schema lets unknown keys through (additionalProperties)" % table)
    for key, sub in node.get("properties", {}).items():
        out[(table, key)] = (types_of(sub), sub)
        check(bool(sub.get("description")), "%s.%s has no description" % (table, key))
        below = key if not table else table + "." + key
        if sub.get("type") == "object":
            schema_keys(sub, below, out)
        elif sub.get("type") == "array" and sub.get("items", {}).get("type") == "object":
            schema_keys(sub["items"], below, out)


def manifest_of(path):
    with open(path, "rb") as f:
        text = f.read().decode("utf-8")
    if path.endswith(".md"):  # the first TOML example of a document
        start = text.index("```toml\n") + len("```toml\n")
        text = text[start:text.index("```", start)]
    return tomllib.loads(text)


def valid(validator, document):
    return not list(validator.iter_errors(document))


def main():
    dump_program, nep_pack, schema_path = sys.argv[1:4]
    manifests = sys.argv[4:]
    reader = json.loads(subprocess.run([dump_program], check=True, capture_output=True,
                                       text=True).stdout)
    with open(schema_path) as f:
        schema = json.load(f)
    jsonschema.Draft7Validator.check_schema(schema)
    validator = jsonschema.Draft7Validator(schema)

    found = {}
    schema_keys(schema, "", found)
    known = {(k["table"], k["key"]): k["type"] for k in reader["keys"]}
    for (table, key), kind in sorted(known.items()):
        if (table, key) not in found:
            check(False, "the reader knows [%s] %s (%s), the schema does not" % (table, key, kind))
        else:
            got = found[(table, key)][0]
            check(got == kind, "[%s] %s: the reader reads %s, the schema says %s"
                  % (table, key, kind, got))
    for (table, key) in sorted(found):
        check((table, key) in known,
              "the schema has [%s] %s, which the reader does not know" % (table, key))

    app = schema["properties"]["application"]["properties"]
    root = schema["properties"]["registry"]["properties"]["root"]
    check(root.get("enum") == reader["roots"],
          "registry root: schema %s, reader %s" % (root.get("enum"), reader["roots"]))
    pages = next((a.get("enum") for a in app["codepage"].get("anyOf", []) if a.get("type") == "integer"), None)
    names = next((a.get("enum") for a in app["codepage"].get("anyOf", []) if a.get("type") == "string"), None)
    check(pages == reader["codepages"],
          "codepage: schema %s, reader %s" % (pages, reader["codepages"]))
    check(names == ["utf-8", "UTF-8"], "codepage by name: schema %s, reader utf-8, UTF-8" % names)
    check(app["language"].get("enum") == reader["languages"],
          "language: schema %s, reader %s" % (app["language"].get("enum"), reader["languages"]))
    check((app["level"].get("minimum"), app["level"].get("maximum")) == (0, reader["maxLevel"]),
          "level: schema %s to %s, reader 0 to %d"
          % (app["level"].get("minimum"), app["level"].get("maximum"), reader["maxLevel"]))

    with tempfile.TemporaryDirectory() as work:
        sample = os.path.join(work, "Sample Tool")
        os.makedirs(os.path.join(sample, "docs"))
        for name in ("tool.exe", "docs/readme.txt"):
            with open(os.path.join(sample, name), "w") as f:
                f.write("sample\n")
        subprocess.run([nep_pack, "init", sample], check=True, capture_output=True)
        manifests = manifests + [os.path.join(sample, "nep.toml")]
        documents = []
        for path in manifests:
            document = manifest_of(path)
            documents.append(document)
            errors = list(validator.iter_errors(document))
            check(not errors, "%s does not validate: %s"
                  % (path, "; ".join(e.message for e in errors)))

    # Broken on purpose: each must be refused, or the schema checks nothing.
    base = documents[0]
    broken = [
        ("an unknown top-level table", lambda d: d.update(applicaton={"name": "x"})),
        ("an unknown key", lambda d: d["application"].update(homepagex="x")),
        ("a number for a string", lambda d: d["application"].update(name=7)),
        ("an elevation outside its set", lambda d: d["application"].update(elevation="root")),
        ("a level over the highest", lambda d: d["application"].update(level=reader["maxLevel"] + 1)),
        ("a code page outside the set", lambda d: d["application"].update(codepage=1200)),
        ("a code page by another name", lambda d: d["application"].update(codepage="utf-16")),
        ("a language outside the set", lambda d: d["application"].update(language="xx")),
        ("an unknown text", lambda d: d.setdefault("texts", {}).update(nextx="x")),
        ("a registry root outside its set",
         lambda d: d.setdefault("registry", {"key": "k"}).update(root="HKCU")),
        ("a shortcut place outside its set",
         lambda d: d.setdefault("shortcuts", [{}])[0].update(name="s", target="t", place="start")),
        ("an unknown key in [[files]]", lambda d: d.setdefault("files", [{}])[0].update(sourcex="x")),
    ]
    for what, change in broken:
        document = copy.deepcopy(base)
        change(document)
        check(not valid(validator, document), "the schema accepts %s" % what)

    for f in findings:
        print("schema_check: " + f)
    print("%d passed, %d failed" % (passed, len(findings)))
    return 1 if findings else 0


if __name__ == "__main__":
    sys.exit(main())
