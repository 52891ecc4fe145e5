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
  typedef enum Mode { mOff = 0, [spectrum] mOn = 1, [spectrum] mLoud = 2 } Mode;
  [object, uuid(33FD2D10-39E7-49C7-9F99-122B1A28C413), dual] interface ISpectrel2 : IDispatch {
    [propget, id(1), propdefault(-7), proprange(-10, 10)] HRESULT A([out, retval] long* pVal);
    [propget, id(2), propdefault(mOn)] HRESULT M([out, retval] Mode* pVal);
    [propput, id(2), propchange(resetbuffers)] HRESULT M([in] Mode newVal);
    [propget, id(3), propdefault(0x8000000F)] HRESULT C([out, retval] OLE_COLOR* pVal);
    [propget, id(4), propdefault("Small Fonts", 8.25, 700, 2)] HRESULT F([out, retval] IFontDisp** pVal);
    [propputref, id(4), propchange(redraw)] HRESULT F([in] IFontDisp* newVal);
    [propget, id(5), propdefault(1)] HRESULT B([out, retval] VARIANT_BOOL* pVal);
    %s
  };
  [uuid(4E56C1C9-AF1C-44BD-9720-79F182846E71)] dispinterface _ISpectrel2Events {
    properties:
    methods:
    [id(1)] void Moved(int X, long Y);
    %s
  };
  [uuid(F9C9C079-500A-4AD5-86C4-75DD4FC48892), %s] coclass Spectrel2 {
    [default] interface ISpectrel2;
    [default, source] dispinterface _ISpectrel2Events;
  };
};
'''
GOOD_CLASS = 'minimumsize(80, 50)'

# What the good IDL's defaults become, in the generated constants header.
GOOD_DEFAULTS = [
    'inline constexpr LONG A = -7;',
    'inline constexpr Mode M = mOn;',
    'inline constexpr OLE_COLOR C = 0x8000000F;',
    'inline constexpr FontPropertyDefault F = {"Small Fonts", 82500, 700, 2};',
    'inline constexpr VARIANT_BOOL B = 1;',
    'inline constexpr int Spectrel2MinimumWidth = 80;',
    'inline constexpr int Spectrel2MinimumHeight = 50;',
    'inline constexpr LONG ALowest = -10;',
    'inline constexpr LONG AHighest = 10;',
    'constexpr bool IsSpectrumMode(LONG value) { return value >= mOn && value <= mLoud; }',
    '  LONG m = Spectrel2Defaults::M;',
    'ModeNames, PropertyChange::ResetBuffers, nullptr, &Spectrel2PropertyRecord::m},',
]

CASES = {
    'duplicate identifier': ('[propget, id(1), propdefault(0)] HRESULT B([out, retval] long* pVal);', ''),
    'getter without retval': ('[propget, id(9), propdefault(0)] HRESULT B([in] long v);', ''),
    'unknown type': ('[id(9)] HRESULT D([in] Colour c);', ''),
    'property without a default': ('[propget, id(9)] HRESULT D([out, retval] long* pVal);', ''),
    'default on a put': ('[propput, id(1), propdefault(1), propchange(redraw)] HRESULT A([in] long newVal);', ''),
    'put of another type than the getter': ('[propput, id(1), propchange(redraw)] HRESULT A([in] VARIANT_BOOL newVal);', ''),
    'put without what a change does': ('[propput, id(1)] HRESULT A([in] long newVal);', ''),
    'put with a change of no known kind': ('[propput, id(1), propchange(repaint)] HRESULT A([in] long newVal);', ''),
    'change on a getter': ('[propget, id(9), propdefault(0), propchange(redraw)] HRESULT D([out, retval] long* pVal);', ''),
    'range of a colour': ('[propget, id(9), propdefault(0), proprange(0, 5)] HRESULT D([out, retval] OLE_COLOR* pVal);', ''),
    'empty range': ('[propget, id(9), propdefault(0), proprange(5, 4)] HRESULT D([out, retval] long* pVal);', ''),
    'range with one end': ('[propget, id(9), propdefault(0), proprange(5)] HRESULT D([out, retval] long* pVal);', ''),
    'default outside the type': ('[propget, id(9), propdefault(2147483648)] HRESULT D([out, retval] long* pVal);', ''),
    'default not a number': ('[propget, id(9), propdefault(many)] HRESULT D([out, retval] long* pVal);', ''),
    'default not an enumerator': ('[propget, id(9), propdefault(mHalf)] HRESULT D([out, retval] Mode* pVal);', ''),
    'negative colour default': ('[propget, id(9), propdefault(-1)] HRESULT D([out, retval] OLE_COLOR* pVal);', ''),
    'boolean default neither 0, 1 nor -1': ('[propget, id(9), propdefault(2)] HRESULT D([out, retval] VARIANT_BOOL* pVal);', ''),
    'font default without its weight': ('[propget, id(9), propdefault("Arial", 8, 0)] HRESULT D([out, retval] IFontDisp** pVal);', ''),
    'font size finer than 1/10000 point': ('[propget, id(9), propdefault("Arial", 8.00001, 400, 0)] HRESULT D([out, retval] IFontDisp** pVal);', ''),
    'two names for one identifier': ('[propput, id(1), propchange(redraw)] HRESULT Other([in] long newVal);', ''),
    'non-status return': ('[id(3)] long C();', ''),
    'syntax error': ('[id(3)] HRESULT C(;', ''),
    'duplicate event identifier': ('', '[id(1)] void Again();'),
    'event with a text argument': ('', '[id(2)] void Named(BSTR text);'),
    'event declared as a property': ('', '[propget, id(2)] void Level();'),
    'minimum size without its height': ('', '', 'minimumsize(80)'),
    'minimum size of no pixels': ('', '', 'minimumsize(80, 0)'),
    'minimum size not a number': ('', '', 'minimumsize(80, tall)'),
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
    ok = run(GOOD % ('', '', GOOD_CLASS), d)
    if ok.returncode != 0:
        failures.append('good IDL refused: ' + ok.stderr)
    else:
        with open(os.path.join(d, 'xConstants.h')) as f:
            constants = f.read()
        for line in GOOD_DEFAULTS:
            if line not in constants:
                failures.append(f'the constants header lacks {line!r}')
    if run(GOOD % ('', '', GOOD_CLASS), d, check=True).returncode != 0:
        failures.append('--check fails on freshly generated files')
    with open(os.path.join(d, 'x.h'), 'a') as f:
        f.write('// edited\n')
    if run(GOOD % ('', '', GOOD_CLASS), d, check=True).returncode == 0:
        failures.append('--check accepts an edited header')
    for name, members in CASES.items():
        r = run(GOOD % (members + (GOOD_CLASS,))[:3], d)
        if r.returncode == 0:
            failures.append(f'{name}: accepted')
        elif 'Traceback' in r.stderr:
            failures.append(f'{name}: crashed instead of reporting: {r.stderr}')

for f in failures:
    print(f, file=sys.stderr)
sys.exit(1 if failures else 0)
