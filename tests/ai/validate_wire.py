#!/usr/bin/env python3
"""Validates JSON files against one definition of a provider wire schema.

usage: validate_wire.py SCHEMA DEFINITION FILE...
Prints one line per problem and exits 1 when any file does not validate.
"""
import base64
import binascii
import json
import re
import sys

import jsonschema

_STRICT_B64 = re.compile(r"^(?:[A-Za-z0-9+/]{4})*(?:[A-Za-z0-9+/]{2}==|[A-Za-z0-9+/]{3}=)?$")
_PROTO_B64 = re.compile(r"^[A-Za-z0-9+/_-]*={0,2}$")


def main(argv):
    schema_path, definition, files = argv[1], argv[2], argv[3:]
    with open(schema_path, encoding="utf-8") as f:
        schema = json.load(f)
    schema = dict(schema)
    schema["$ref"] = "#/$defs/" + definition

    checker = jsonschema.FormatChecker()

    @checker.checks("byte")
    def _byte(value):  # RFC 4648: standard alphabet, padded, no line breaks
        if not isinstance(value, str) or not _STRICT_B64.match(value):
            return False
        try:
            base64.b64decode(value, validate=True)
        except binascii.Error:
            return False
        return True

    @checker.checks("protojson-bytes")
    def _proto(value):
        return isinstance(value, str) and bool(_PROTO_B64.match(value))

    validator = jsonschema.Draft202012Validator(schema, format_checker=checker)
    bad = 0
    for path in files:
        with open(path, encoding="utf-8") as f:
            instance = json.load(f)
        for error in validator.iter_errors(instance):
            bad += 1
            where = "/".join(str(p) for p in error.absolute_path)
            print(f"{path}: {definition} at /{where}: {error.message}")
    return 1 if bad else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
