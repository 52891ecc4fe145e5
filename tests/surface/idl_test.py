#!/usr/bin/env python3
"""The IDL generator refuses descriptions that would give a wrong surface, and --check notices a
generated file that no longer matches."""
import os
import subprocess
import sys
import tempfile

GEN = sys.argv[1]

GOOD = '''[uuid(0A3B5516-5630-4452-B179-D59AE0E87598), version(1.0), helpstring("t")]
library L {
  importlib("stdole2.tlb");
  [object, uuid(33FD2D10-39E7-49C7-9F99-122B1A28C413), dual] interface ISpectrel2 : IDispatch {
    [propget, id(1)] HRESULT A([out, retval] long* pVal);
    %s
  };
  [uuid(4E56C1C9-AF1C-44BD-9720-79F182846E71)] dispinterface _ISpectrel2Events {
    properties:
    methods:
    [id(1)] void Moved(int X, long Y);
    %s
  };
};
'''

CASES = {
    'duplicate identifier': ('[propget, id(1)] HRESULT B([out, retval] long* pVal);', ''),
    'getter without retval': ('[propget, id(2)] HRESULT B([in] long v);', ''),
    'unknown type': ('[propput, id(1)] HRESULT A([in] Colour newVal);', ''),
    'non-status return': ('[id(3)] long C();', ''),
    'syntax error': ('[id(3)] HRESULT C(;', ''),
    'duplicate event identifier': ('', '[id(1)] void Again();'),
    'event with a text argument': ('', '[id(2)] void Named(BSTR text);'),
}


def run(idl_text, outdir, check=False):
    idl = os.path.join(outdir, 'x.idl')
    with open(idl, 'w') as f:
        f.write(idl_text)
    cmd = [sys.executable, GEN, idl, '--header', os.path.join(outdir, 'x.h'), '--dispatch-dir', outdir]
    if check:
        cmd.append('--check')
    return subprocess.run(cmd, capture_output=True, text=True)


failures = []
with tempfile.TemporaryDirectory() as d:
    ok = run(GOOD % ('', ''), d)
    if ok.returncode != 0:
        failures.append('good IDL refused: ' + ok.stderr)
    if run(GOOD % ('', ''), d, check=True).returncode != 0:
        failures.append('--check fails on freshly generated files')
    with open(os.path.join(d, 'x.h'), 'a') as f:
        f.write('// edited\n')
    if run(GOOD % ('', ''), d, check=True).returncode == 0:
        failures.append('--check accepts an edited header')
    for name, members in CASES.items():
        r = run(GOOD % members, d)
        if r.returncode == 0:
            failures.append(f'{name}: accepted')
        elif 'Traceback' in r.stderr:
            failures.append(f'{name}: crashed instead of reporting: {r.stderr}')

for f in failures:
    print(f, file=sys.stderr)
sys.exit(1 if failures else 0)
