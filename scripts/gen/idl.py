#!/usr/bin/env python3
"""Reads the control's interface description (our IDL subset) and writes what is derived from it:
the public header, the typed dispatch invokers, the event-firing calls and the binary type
library.

    idl.py IDL --header H --dispatch-dir DIR       writes the files
    idl.py IDL --header H --dispatch-dir DIR --check   fails if any file differs from what it
                                                       would write, byte for byte

The IDL subset: one library with uuid/version/lcid/helpstring attributes; importlib; typedef enum;
[object, uuid, dual, nonextensible, helpstring] interfaces deriving from IDispatch with
[id, propget|propput|propputref, helpstring] members returning HRESULT; dispinterfaces with a
methods: section; coclasses listing [default] and [default, source] interfaces.
"""
import argparse
import os
import re
import struct
import sys
import uuid as uuidlib

# ---------------------------------------------------------------------------------------------
# Parsing


class IdlError(Exception):
    pass


class Scanner:
    TOKEN = re.compile(r'\s+|//[^\n]*|/\*.*?\*/|"(?:[^"\\]|\\.)*"|[A-Za-z_][A-Za-z0-9_]*|0[xX][0-9A-Fa-f]+|-?[0-9]+(?:\.[0-9]+)?|[\[\](){};,*=:]',
                       re.S)

    def __init__(self, text):
        self.tokens = []
        pos = 0
        while pos < len(text):
            m = self.TOKEN.match(text, pos)
            if not m:
                line = text.count('\n', 0, pos) + 1
                raise IdlError(f'line {line}: unexpected character {text[pos]!r}')
            tok = m.group(0)
            if not (tok.isspace() or tok.startswith('//') or tok.startswith('/*')):
                self.tokens.append((tok, text.count('\n', 0, pos) + 1))
            pos = m.end()
        self.i = 0

    def peek(self, k=0):
        return self.tokens[self.i + k][0] if self.i + k < len(self.tokens) else None

    def next(self):
        if self.i >= len(self.tokens):
            raise IdlError('unexpected end of file')
        tok = self.tokens[self.i][0]
        self.i += 1
        return tok

    def expect(self, want):
        tok = self.next()
        if tok != want:
            raise IdlError(f'line {self.tokens[self.i - 1][1]}: expected {want!r}, found {tok!r}')
        return tok

    def accept(self, want):
        if self.peek() == want:
            self.i += 1
            return True
        return False


def parse_attributes(s):
    """[a, b(x), c("y")] -> {'a': None, 'b': 'x', 'c': 'y'}; the uuid argument is re-joined."""
    attrs = {}
    if not s.accept('['):
        return attrs
    while not s.accept(']'):
        name = s.next()
        value = None
        if s.accept('('):
            parts = []
            while not s.accept(')'):
                parts.append(s.next())
            value = ''.join(parts)
            if value.startswith('"'):
                value = value[1:-1]
        attrs[name] = value
        s.accept(',')
    return attrs


def parse_uuid(text):
    return str(uuidlib.UUID(text)).upper()


def parse_type(s):
    """A parameter or return type: a base name, SAFEARRAY(x), then '*'s."""
    words = []
    if s.peek() == 'SAFEARRAY':
        s.next()
        s.expect('(')
        inner = parse_type(s)
        s.expect(')')
        t = ('safearray', inner)
    else:
        while s.peek() in ('unsigned', 'signed'):
            words.append(s.next())
        words.append(s.next())
        t = ('name', ' '.join(words))
    while s.accept('*'):
        t = ('ptr', t)
    return t


def parse_params(s):
    params = []
    s.expect('(')
    if s.accept(')'):
        return params
    while True:
        attrs = parse_attributes(s)
        t = parse_type(s)
        name = s.next()
        params.append({'name': name, 'type': t, 'attrs': attrs})
        if s.accept(')'):
            return params
        s.expect(',')


def parse(text):
    # GUIDs are not tokens of their own; quote them so that they scan as strings.
    text = re.sub(r'\buuid\(\s*([0-9A-Fa-f-]+)\s*\)', r'uuid("\1")', text)
    s = Scanner(text)
    lib = {'enums': [], 'interfaces': [], 'dispinterfaces': [], 'coclasses': [], 'imports': [], 'types': []}
    attrs = parse_attributes(s)
    s.expect('library')
    lib['name'] = s.next()
    lib['uuid'] = parse_uuid(attrs['uuid'])
    major, minor = attrs['version'].split('.')
    lib['version'] = (int(major), int(minor))
    lib['lcid'] = int(attrs.get('lcid', '0'), 0)
    lib['helpstring'] = attrs.get('helpstring')
    s.expect('{')
    while not s.accept('}'):
        if s.accept('importlib'):
            s.expect('(')
            lib['imports'].append(s.next()[1:-1])
            s.expect(')')
            s.expect(';')
            continue
        attrs = parse_attributes(s)
        kw = s.next()
        if kw == 'typedef':
            tattrs = parse_attributes(s)
            attrs.update(tattrs)
            s.expect('enum')
            name = s.next()
            s.expect('{')
            members = []
            while not s.accept('}'):
                mattrs = parse_attributes(s)
                mname = s.next()
                s.expect('=')
                value = int(s.next(), 0)
                if not -2**31 <= value < 2**31:
                    raise IdlError(f'{mname}: value outside 32-bit signed range')
                members.append({'name': mname, 'value': value, 'helpstring': mattrs.get('helpstring')})
                s.accept(',')
            alias = s.next()
            if alias != name:
                raise IdlError(f'typedef enum {name} must be named {name}, not {alias}')
            s.expect(';')
            e = {'kind': 'enum', 'name': name, 'members': members, 'helpstring': attrs.get('helpstring'),
                 'uuid': parse_uuid(attrs['uuid']) if 'uuid' in attrs else None}
            lib['enums'].append(e)
            lib['types'].append(e)
        elif kw == 'interface':
            name = s.next()
            s.expect(':')
            base = s.next()
            s.expect('{')
            members = []
            while not s.accept('}'):
                mattrs = parse_attributes(s)
                ret = parse_type(s)
                mname = s.next()
                params = parse_params(s)
                s.expect(';')
                if ret != ('name', 'HRESULT'):
                    raise IdlError(f'{name}.{mname}: members of a dual interface return HRESULT')
                kind = 'func'
                for k in ('propget', 'propput', 'propputref'):
                    if k in mattrs:
                        kind = k
                members.append({'name': mname, 'id': int(mattrs['id'], 0), 'kind': kind, 'params': params,
                                'helpstring': mattrs.get('helpstring')})
            s.expect(';')
            i = {'kind': 'interface', 'name': name, 'base': base, 'uuid': parse_uuid(attrs['uuid']),
                 'dual': 'dual' in attrs, 'nonextensible': 'nonextensible' in attrs,
                 'oleautomation': 'oleautomation' in attrs or 'dual' in attrs,
                 'helpstring': attrs.get('helpstring'), 'members': members}
            lib['interfaces'].append(i)
            lib['types'].append(i)
        elif kw == 'dispinterface':
            name = s.next()
            s.expect('{')
            members = []
            section = None
            while not s.accept('}'):
                if s.peek() in ('properties', 'methods') and s.peek(1) == ':':
                    section = s.next()
                    s.next()
                    continue
                if section != 'methods':
                    raise IdlError(f'{name}: only methods are supported in a dispinterface')
                mattrs = parse_attributes(s)
                ret = parse_type(s)
                mname = s.next()
                params = parse_params(s)
                s.expect(';')
                members.append({'name': mname, 'id': int(mattrs['id'], 0), 'kind': 'func', 'params': params,
                                'ret': ret, 'helpstring': mattrs.get('helpstring')})
            s.expect(';')
            d = {'kind': 'dispinterface', 'name': name, 'uuid': parse_uuid(attrs['uuid']),
                 'helpstring': attrs.get('helpstring'), 'members': members}
            lib['dispinterfaces'].append(d)
            lib['types'].append(d)
        elif kw == 'coclass':
            name = s.next()
            s.expect('{')
            impls = []
            while not s.accept('}'):
                iattrs = parse_attributes(s)
                s.next()  # interface / dispinterface
                iname = s.next()
                s.expect(';')
                impls.append({'name': iname, 'default': 'default' in iattrs, 'source': 'source' in iattrs})
            s.expect(';')
            c = {'kind': 'coclass', 'name': name, 'uuid': parse_uuid(attrs['uuid']),
                 'helpstring': attrs.get('helpstring'), 'impls': impls,
                 'noncreatable': 'noncreatable' in attrs}
            lib['coclasses'].append(c)
            lib['types'].append(c)
        else:
            raise IdlError(f'unsupported declaration {kw!r}')
    s.accept(';')
    if s.peek() is not None:
        raise IdlError(f'unexpected {s.peek()!r} after the library')
    check(lib)
    return lib


def check(lib):
    names = set()
    for t in lib['types']:
        if t['name'] in names:
            raise IdlError(f'{t["name"]} declared twice')
        names.add(t['name'])
    for t in lib['interfaces'] + lib['dispinterfaces']:
        seen = set()
        for m in t['members']:
            key = (m['id'], m['kind'])
            if key in seen:
                raise IdlError(f'{t["name"]}.{m["name"]}: identifier {m["id"]} used twice for {m["kind"]}')
            seen.add(key)
            if m['kind'] != 'func':
                if m['kind'] == 'propget':
                    if len(m['params']) != 1 or 'retval' not in m['params'][0]['attrs']:
                        raise IdlError(f'{t["name"]}.{m["name"]}: a getter takes one [out, retval] parameter')
                elif len(m['params']) != 1:
                    raise IdlError(f'{t["name"]}.{m["name"]}: a put takes one parameter')

# ---------------------------------------------------------------------------------------------
# Types


# Type codes of the automation type description.
VT = dict(EMPTY=0, I2=2, I4=3, R4=4, R8=5, BSTR=8, DISPATCH=9, BOOL=11, VARIANT=12, UNKNOWN=13,
          I1=16, UI1=17, UI2=18, UI4=19, I8=20, UI8=21, INT=22, UINT=23, VOID=24, HRESULT=25,
          PTR=26, SAFEARRAY=27, USERDEFINED=29)

BASE_TYPES = {
    # IDL name: (type code, C++ type)
    'short': (VT['I2'], 'SHORT'), 'long': (VT['I4'], 'LONG'), 'int': (VT['INT'], 'INT'),
    'unsigned short': (VT['UI2'], 'USHORT'), 'unsigned long': (VT['UI4'], 'ULONG'),
    'unsigned int': (VT['UINT'], 'UINT'), 'unsigned char': (VT['UI1'], 'BYTE'), 'char': (VT['I1'], 'CHAR'),
    'float': (VT['R4'], 'FLOAT'), 'double': (VT['R8'], 'DOUBLE'), 'BSTR': (VT['BSTR'], 'BSTR'),
    'VARIANT_BOOL': (VT['BOOL'], 'VARIANT_BOOL'), 'VARIANT': (VT['VARIANT'], 'VARIANT'),
    'HRESULT': (VT['HRESULT'], 'HRESULT'), 'void': (VT['VOID'], 'void'), 'IDispatch': (VT['DISPATCH'], 'IDispatch'),
    'IUnknown': (VT['UNKNOWN'], 'IUnknown'), 'LONG': (VT['I4'], 'LONG'), 'SHORT': (VT['I2'], 'SHORT'),
}
# Types the standard OLE library defines, which the IDL reaches through importlib("stdole2.tlb").
STDOLE_TYPES = {'OLE_COLOR': 'alias', 'IFontDisp': 'dispatch', 'IFont': 'interface', 'IDispatch': 'interface',
                'IUnknown': 'interface'}


def cpp_type(t):
    if t[0] == 'ptr':
        return cpp_type(t[1]) + '*'
    if t[0] == 'safearray':
        return 'SAFEARRAY*'
    name = t[1]
    if name in BASE_TYPES:
        return BASE_TYPES[name][1]
    return name


def strip_ptr(t):
    return t[1] if t[0] == 'ptr' else t

# ---------------------------------------------------------------------------------------------
# Public header


def guid_initializer(text):
    u = uuidlib.UUID(text)
    b = u.bytes
    d4 = ', '.join(f'0x{x:02X}' for x in b[8:])
    return f'{{0x{u.time_low:08X}, 0x{u.time_mid:04X}, 0x{u.time_hi_version:04X}, {{{d4}}}}}'


def member_cpp_name(m):
    prefix = {'func': '', 'propget': 'get_', 'propput': 'put_', 'propputref': 'putref_'}[m['kind']]
    return prefix + m['name']


def dispid_constant(owner, member):
    return f'DISPID_{owner.lstrip("_I").upper()}_{member.lstrip("_").upper()}'


GENERATED_NOTE = 'Generated from resources/OndrelSpectrel2.idl by scripts/gen/idl.py; edit the IDL, not this file.'


def emit_header(lib):
    out = []
    w = out.append
    w(f'// {GENERATED_NOTE}')
    w(f'// The automation surface of the control: the {lib["name"]} type library\'s enumerations,')
    w('// identifiers, dispatch identifiers and interfaces, in the order of their virtual tables.')
    w('#pragma once')
    w('')
    w('#include "platform/automation/Dispatch.h"')
    w('#include "platform/automation/FontDisp.h"')
    w('#include "platform/automation/SafeArrayTypes.h"')
    w('#include "platform/com/Guid.h"')
    w('')
    w(f'inline constexpr GUID LIBID_{lib["name"]} = {guid_initializer(lib["uuid"])};')
    for c in lib['coclasses']:
        w(f'inline constexpr CLSID CLSID_{c["name"]} = {guid_initializer(c["uuid"])};')
    for i in lib['interfaces']:
        w(f'inline constexpr IID IID_{i["name"]} = {guid_initializer(i["uuid"])};')
    for d in lib['dispinterfaces']:
        w(f'inline constexpr IID DIID_{d["name"]} = {guid_initializer(d["uuid"])};')
    w('')
    w('// Enumerations keep a 32-bit underlying type so that any value a host passes is representable.')
    for e in lib['enums']:
        w(f'enum {e["name"]} : LONG {{')
        for m in e['members']:
            w(f'  {m["name"]} = {m["value"]},')
        w('};')
    w('')
    for t in lib['interfaces'] + lib['dispinterfaces']:
        w(f'// Dispatch identifiers of {t["name"]}.')
        seen = set()
        for m in t['members']:
            c = dispid_constant(t['name'], m['name'])
            if c in seen:
                continue
            seen.add(c)
            w(f'constexpr DISPID {c} = {m["id"]};')
        w('')
    for i in lib['interfaces']:
        if i['helpstring']:
            w(f'// {i["helpstring"]}')
        w(f'struct {i["name"]} : {i["base"]} {{')
        for m in i['members']:
            params = ', '.join(f'{cpp_type(p["type"])} {p["name"]}' for p in m['params'])
            w(f'  STDMETHOD({member_cpp_name(m)})({params}) PURE;')
        w('};')
        w('')
    for d in lib['dispinterfaces']:
        w(f'// {d["helpstring"] or d["name"]}: a pure dispatch interface, reached only through Invoke.')
        w(f'struct {d["name"]} : IDispatch {{}};')
        w('')
    return '\n'.join(out).rstrip('\n') + '\n'

# ---------------------------------------------------------------------------------------------
# Dispatch invokers


def resolve(lib, t):
    """Classifies an IDL type for argument passing: ('enum'|'colour'|'base'|'iface'|'array', detail)."""
    if t[0] == 'safearray':
        return ('array', resolve(lib, t[1]))
    if t[0] == 'ptr':
        inner = t[1]
        if inner[0] == 'name' and (inner[1] in ('IDispatch', 'IUnknown') or STDOLE_TYPES.get(inner[1]) in ('dispatch', 'interface')
                                   or any(i['name'] == inner[1] for i in lib['interfaces'])):
            return ('iface', inner[1])
        if inner[0] == 'safearray':
            return ('arrayptr', resolve(lib, inner[1]))
        raise IdlError(f'unsupported parameter type {t}')
    name = t[1]
    if any(e['name'] == name for e in lib['enums']):
        return ('enum', name)
    if name == 'OLE_COLOR':
        return ('colour', name)
    if name in BASE_TYPES:
        return ('base', name)
    raise IdlError(f'unknown type {name}')


VARIANT_FIELD = {'short': 'iVal', 'long': 'lVal', 'LONG': 'lVal', 'SHORT': 'iVal', 'int': 'intVal',
                 'unsigned short': 'uiVal', 'unsigned long': 'ulVal', 'unsigned int': 'uintVal',
                 'unsigned char': 'bVal', 'char': 'cVal', 'float': 'fltVal', 'double': 'dblVal',
                 'BSTR': 'bstrVal', 'VARIANT_BOOL': 'boolVal'}


def invoker_in_arg(lib, p, index):
    kind, detail = resolve(lib, p['type'])
    a = f'args[{index}]'
    if kind == 'enum':
        return f'static_cast<{detail}>({a}.lVal)'
    if kind == 'colour':
        return f'{a}.ulVal'
    if kind == 'base':
        return f'{a}.{VARIANT_FIELD[detail]}'
    if kind == 'iface':
        # The dispatcher has asked the argument for this very interface; byref holds that pointer.
        return f'static_cast<{detail}*>({a}.byref)'
    raise IdlError(f'unsupported in-parameter {p["name"]}')


def invoker_name(m):
    # No doubled underscore (reserved in C++) for members whose names start with one.
    name = member_cpp_name(m)
    return 'Invoke' + ('' if name.startswith('_') else '_') + name


def emit_invokers(lib, iface):
    names = [invoker_name(m) for m in iface['members']]
    if len(set(names)) != len(names):
        raise IdlError(f'{iface["name"]}: two members would share an invoker name')
    out = []
    w = out.append
    w(f'// {GENERATED_NOTE}')
    w(f'// One typed invoker per member of {iface["name"]}, in virtual-table order. The type-driven dispatch')
    w('// finds the member, checks and coerces the arguments from the type description, then calls one of')
    w('// these with values of exactly the declared types.')
    w(f'#include "component/generated/{iface["name"][1:]}Dispatch.h"')
    w('')
    w('namespace {')
    w('')
    for m in iface['members']:
        fname = invoker_name(m)
        w(f'HRESULT {fname}({iface["name"]}* object, VARIANTARG* args, VARIANT* result) {{')
        inputs = [p for p in m['params'] if 'retval' not in p['attrs']]
        retvals = [p for p in m['params'] if 'retval' in p['attrs']]
        used_args = bool(inputs)
        call_args = []
        pre = []
        post = []
        for idx, p in enumerate(m['params']):
            if 'retval' in p['attrs']:
                kind, detail = resolve(lib, strip_ptr(p['type']) if p['type'][0] == 'ptr' else p['type'])
                ctype = cpp_type(strip_ptr(p['type']))
                init = '{}' if kind != 'iface' else ' = nullptr'
                pre.append(f'  {ctype} value{init};')
                call_args.append('&value')
                if kind == 'enum':
                    post.append('  result->lVal = value;')
                elif kind == 'colour':
                    post.append('  result->ulVal = value;')
                elif kind == 'base':
                    post.append(f'  result->{VARIANT_FIELD[detail]} = value;')
                elif kind == 'iface':
                    field = 'pdispVal' if detail != 'IUnknown' else 'punkVal'
                    post.append(f'  result->{field} = value;')
                else:
                    raise IdlError(f'unsupported result type of {m["name"]}')
            else:
                kind, detail = resolve(lib, p['type'])
                if kind == 'arrayptr':
                    pre.append(f'  SAFEARRAY* {p["name"]} = args[{idx}].parray;')
                    call_args.append(f'&{p["name"]}')
                else:
                    call_args.append(invoker_in_arg(lib, p, idx))
        if not used_args:
            w('  (void)args;')
        if not retvals:
            w('  (void)result;')
        for line in pre:
            w(line)
        call = f'object->{member_cpp_name(m)}({", ".join(call_args)})'
        if post:
            w(f'  HRESULT hr = {call};')
            for line in post:
                w(line)
            w('  return hr;')
        else:
            w(f'  return {call};')
        w('}')
        w('')
    w('}  // namespace')
    w('')
    kinds = {'func': 'INVOKE_FUNC', 'propget': 'INVOKE_PROPERTYGET', 'propput': 'INVOKE_PROPERTYPUT',
             'propputref': 'INVOKE_PROPERTYPUTREF'}
    short = iface['name'][1:]
    w(f'const DispatchInvoker<{iface["name"]}> k{short}Invokers[] = {{')
    for m in iface['members']:
        w(f'    {{{m["id"]}, {kinds[m["kind"]]}, {invoker_name(m)}}},')
    w('};')
    w('')
    w(f'std::span<const DispatchInvoker<{iface["name"]}>> {short}Invokers() {{ return k{short}Invokers; }}')
    return '\n'.join(out) + '\n'


def emit_invokers_header(lib, iface):
    short = iface['name'][1:]
    return f'''// {GENERATED_NOTE}
// The typed invokers of {iface["name"]}, for the type-driven dispatch.
#pragma once

#include "OndrelSpectrel2.h"
#include "platform/automation/TypeDispatch.h"

#include <span>

// In virtual-table order, one per member, matched against the type description when the dispatch
// table is built.
std::span<const DispatchInvoker<{iface["name"]}>> {short}Invokers();
'''

# ---------------------------------------------------------------------------------------------
# Event firing


def emit_events_header(lib, events):
    out = [f'// {GENERATED_NOTE}',
           f'// Calls one {events["name"]} event on one connected sink. Sinks are reached only through Invoke:',
           '// the arguments travel reversed, every integer as a 32-bit signed VT_I4 value, also those the',
           '// type library declares as int.',
           '#pragma once', '', '#include "OndrelSpectrel2.h"', '']
    for m in events['members']:
        params = ', '.join(['IDispatch* sink'] + [f'LONG {p["name"]}' for p in m['params']])
        out.append(f'HRESULT Fire_{m["name"]}({params});')
    return '\n'.join(out) + '\n'


def emit_events_source(lib, events):
    out = [f'// {GENERATED_NOTE}', '#include "component/generated/Spectrel2Events.h"', '',
           'namespace {', '',
           '// Sinks are told the caller\'s default locale, as event proxies do.',
           'constexpr LCID LocaleUserDefault = 0x0400;', '', '}  // namespace', '']
    for m in events['members']:
        for p in m['params']:
            kind, detail = resolve(lib, p['type'])
            if kind != 'base' or detail not in ('int', 'long'):
                raise IdlError(f'{events["name"]}.{m["name"]}: only integer event arguments are supported')
        params = ', '.join(['IDispatch* sink'] + [f'LONG {p["name"]}' for p in m['params']])
        out.append(f'HRESULT Fire_{m["name"]}({params}) {{')
        out.append('  if (!sink) return E_POINTER;')
        n = len(m['params'])
        if n:
            out.append(f'  VARIANTARG args[{n}];')
            for i, p in enumerate(m['params']):
                slot = n - 1 - i
                out.append(f'  VariantInit(&args[{slot}]);')
                out.append(f'  args[{slot}].vt = VT_I4;')
                out.append(f'  args[{slot}].lVal = {p["name"]};')
            out.append(f'  DISPPARAMS params{{args, nullptr, {n}, 0}};')
        else:
            out.append('  DISPPARAMS params{nullptr, nullptr, 0, 0};')
        out.append(f'  return sink->Invoke({dispid_constant(events["name"], m["name"])}, GUID_NULL, LocaleUserDefault, '
                   'DISPATCH_METHOD, &params, nullptr, nullptr, nullptr);')
        out.append('}')
        out.append('')
    return '\n'.join(out).rstrip('\n') + '\n'

# ---------------------------------------------------------------------------------------------
# Binary type library
#
# Layout (all integers little-endian; "str" is a u16 byte count and that many UTF-8 bytes, with
# 0xFFFF meaning "no string"; "guid" is the 16-byte stream form):
#
#   "OTLB" u16 formatVersion(1)
#   guid libid, u16 major, u16 minor, u32 lcid, u16 libFlags, str name, str doc
#   u16 importCount  { guid libid, u16 major, u16 minor, str file }
#   u16 externCount  { u16 importIndex, str typeName }
#   u16 typeCount    { type }
#   type: u8 typekind, u16 typeFlags, guid, str name, str doc,
#         typedesc alias            (TKIND_ALIAS only)
#         u16 implCount { u32 href, u16 implTypeFlags }
#         u16 funcCount { i32 memid, u8 invkind, u8 funckind, str name, str doc, typedesc result,
#                         u16 paramCount { str name, u16 paramFlags, typedesc } }
#         u16 varCount  { i32 memid, str name, str doc, i32 value }   (enumeration members)
#   typedesc: u16 vt, then for VT_PTR and VT_SAFEARRAY the element typedesc, for VT_USERDEFINED
#             a u32 href.
#   href: a type of this library by its index, or 0x80000000 | extern index.
#
# Functions appear in virtual-table order; the reader derives each one's slot offset.

TKIND = dict(enum=0, interface=3, dispatch=4, coclass=5, alias=6)
TYPEFLAG = dict(FCANCREATE=0x2, FDUAL=0x40, FNONEXTENSIBLE=0x80, FOLEAUTOMATION=0x100, FDISPATCHABLE=0x1000)
INVOKE = {'func': 1, 'propget': 2, 'propput': 4, 'propputref': 8}
FUNC_PUREVIRTUAL, FUNC_DISPATCH = 1, 4
PARAMFLAG = dict(FIN=0x1, FOUT=0x2, FRETVAL=0x8)
STDOLE = ('00020430-0000-0000-C000-000000000046', 2, 0)


class Writer:
    def __init__(self):
        self.b = bytearray()

    def u8(self, v):
        self.b += struct.pack('<B', v)

    def u16(self, v):
        self.b += struct.pack('<H', v)

    def u32(self, v):
        self.b += struct.pack('<I', v)

    def i32(self, v):
        self.b += struct.pack('<i', v)

    def guid(self, text):
        self.b += uuidlib.UUID(text).bytes_le

    def str(self, text):
        if text is None:
            self.u16(0xFFFF)
            return
        data = text.encode('utf-8')
        if len(data) >= 0xFFFF:
            raise IdlError('string too long')
        self.u16(len(data))
        self.b += data


def emit_typelib(lib):
    w = Writer()
    local = {t['name']: i for i, t in enumerate(lib['types'])}
    externs = []

    def href(name):
        if name in local:
            return local[name]
        if name not in STDOLE_TYPES:
            raise IdlError(f'unknown type {name}')
        if 'stdole2.tlb' not in lib['imports']:
            raise IdlError(f'{name} needs importlib("stdole2.tlb")')
        if name not in externs:
            externs.append(name)
        return 0x80000000 | externs.index(name)

    def typedesc(out, t):
        if t[0] == 'ptr':
            out.u16(VT['PTR'])
            typedesc(out, t[1])
        elif t[0] == 'safearray':
            out.u16(VT['SAFEARRAY'])
            typedesc(out, t[1])
        elif t[1] in BASE_TYPES and t[1] not in ('IDispatch', 'IUnknown'):
            out.u16(BASE_TYPES[t[1]][0])
        else:
            out.u16(VT['USERDEFINED'])
            out.u32(href(t[1]))

    body = Writer()
    body.u16(len(lib['types']))
    for t in lib['types']:
        if t['kind'] == 'enum':
            body.u8(TKIND['enum'])
            body.u16(0)
            body.guid(t['uuid'] or '00000000-0000-0000-0000-000000000000')
            body.str(t['name'])
            body.str(t['helpstring'])
            body.u16(0)
            body.u16(0)
            body.u16(len(t['members']))
            for k, m in enumerate(t['members']):
                body.i32(0x40000000 + k)  # enumeration members are numbered as type library compilers number them
                body.str(m['name'])
                body.str(m['helpstring'])
                body.i32(m['value'])
        elif t['kind'] == 'interface':
            flags = TYPEFLAG['FOLEAUTOMATION'] if t['oleautomation'] else 0
            if t['dual']:
                flags |= TYPEFLAG['FDUAL'] | TYPEFLAG['FDISPATCHABLE']
            if t['nonextensible']:
                flags |= TYPEFLAG['FNONEXTENSIBLE']
            body.u8(TKIND['interface'])
            body.u16(flags)
            body.guid(t['uuid'])
            body.str(t['name'])
            body.str(t['helpstring'])
            body.u16(1)
            body.u32(href(t['base']))
            body.u16(0)
            body.u16(len(t['members']))
            for m in t['members']:
                body.i32(m['id'])
                body.u8(INVOKE[m['kind']])
                body.u8(FUNC_PUREVIRTUAL)
                body.str(m['name'])
                body.str(m['helpstring'])
                body.u16(VT['HRESULT'])
                body.u16(len(m['params']))
                for p in m['params']:
                    body.str(p['name'])
                    pf = 0
                    if 'in' in p['attrs'] or 'out' not in p['attrs']:
                        pf |= PARAMFLAG['FIN']
                    if 'out' in p['attrs']:
                        pf |= PARAMFLAG['FOUT']
                    if 'retval' in p['attrs']:
                        pf |= PARAMFLAG['FRETVAL']
                    body.u16(pf)
                    typedesc(body, p['type'])
            body.u16(0)
        elif t['kind'] == 'dispinterface':
            body.u8(TKIND['dispatch'])
            body.u16(TYPEFLAG['FDISPATCHABLE'])
            body.guid(t['uuid'])
            body.str(t['name'])
            body.str(t['helpstring'])
            body.u16(1)
            body.u32(href('IDispatch'))
            body.u16(0)
            body.u16(len(t['members']))
            for m in t['members']:
                body.i32(m['id'])
                body.u8(INVOKE['func'])
                body.u8(FUNC_DISPATCH)
                body.str(m['name'])
                body.str(m['helpstring'])
                typedesc(body, m['ret'])
                body.u16(len(m['params']))
                for p in m['params']:
                    body.str(p['name'])
                    body.u16(PARAMFLAG['FIN'])
                    typedesc(body, p['type'])
            body.u16(0)
        elif t['kind'] == 'coclass':
            body.u8(TKIND['coclass'])
            body.u16(0 if t['noncreatable'] else TYPEFLAG['FCANCREATE'])
            body.guid(t['uuid'])
            body.str(t['name'])
            body.str(t['helpstring'])
            body.u16(len(t['impls']))
            for impl in t['impls']:
                body.u32(href(impl['name']))
                body.u16((1 if impl['default'] else 0) | (2 if impl['source'] else 0))
            body.u16(0)
            body.u16(0)

    w.b += b'OTLB'
    w.u16(1)
    w.guid(lib['uuid'])
    w.u16(lib['version'][0])
    w.u16(lib['version'][1])
    w.u32(lib['lcid'])
    w.u16(0)
    w.str(lib['name'])
    w.str(lib['helpstring'])
    w.u16(len(lib['imports']))
    for name in lib['imports']:
        if name != 'stdole2.tlb':
            raise IdlError(f'only stdole2.tlb can be imported, not {name}')
        w.guid(STDOLE[0])
        w.u16(STDOLE[1])
        w.u16(STDOLE[2])
        w.str(name)
    w.u16(len(externs))
    for name in externs:
        w.u16(lib['imports'].index('stdole2.tlb'))
        w.str(name)
    w.b += body.b
    return bytes(w.b)


def emit_typelib_source(lib, data):
    out = [f'// {GENERATED_NOTE}',
           f'// The binary type library of {lib["name"]}, embedded as the module\'s type library resource.',
           '#include "component/generated/Spectrel2TypeLib.h"', '',
           f'const unsigned char kSpectrel2TypeLib[{len(data)}] = {{']
    for i in range(0, len(data), 16):
        out.append('    ' + ' '.join(f'0x{b:02X},' for b in data[i:i + 16]))
    out.append('};')
    out.append('const std::size_t kSpectrel2TypeLibSize = sizeof(kSpectrel2TypeLib);')
    return '\n'.join(out) + '\n'


def emit_typelib_header(lib, data):
    return f'''// {GENERATED_NOTE}
// The binary type library of {lib["name"]} (read it with LoadTypeLibFromMemory).
#pragma once

#include <cstddef>

extern const unsigned char kSpectrel2TypeLib[{len(data)}];
extern const std::size_t kSpectrel2TypeLibSize;
'''

# ---------------------------------------------------------------------------------------------


def outputs(lib, header_path, dispatch_dir):
    iface = next((i for i in lib['interfaces'] if i['name'] == 'ISpectrel2'), None)
    events = next((d for d in lib['dispinterfaces'] if d['name'] == '_ISpectrel2Events'), None)
    if not iface or not events:
        raise IdlError('the library must declare ISpectrel2 and _ISpectrel2Events')
    tlb = emit_typelib(lib)
    short = iface['name'][1:]
    return {
        header_path: emit_header(lib),
        os.path.join(dispatch_dir, 'Spectrel2Events.h'): emit_events_header(lib, events),
        os.path.join(dispatch_dir, 'Spectrel2Events.cpp'): emit_events_source(lib, events),
        os.path.join(dispatch_dir, f'{short}Dispatch.h'): emit_invokers_header(lib, iface),
        os.path.join(dispatch_dir, f'{short}Dispatch.cpp'): emit_invokers(lib, iface),
        os.path.join(dispatch_dir, 'Spectrel2TypeLib.h'): emit_typelib_header(lib, tlb),
        os.path.join(dispatch_dir, 'Spectrel2TypeLib.cpp'): emit_typelib_source(lib, tlb),
        os.path.join(dispatch_dir, 'OndrelSpectrel2.tlb'): tlb,
    }


def main():
    ap = argparse.ArgumentParser(description=__doc__.split('\n')[0])
    ap.add_argument('idl')
    ap.add_argument('--header', required=True)
    ap.add_argument('--dispatch-dir', required=True)
    ap.add_argument('--check', action='store_true')
    args = ap.parse_args()
    try:
        with open(args.idl, encoding='utf-8') as f:
            lib = parse(f.read())
        files = outputs(lib, args.header, args.dispatch_dir)
    except IdlError as e:
        print(f'{args.idl}: {e}', file=sys.stderr)
        return 1
    stale = []
    for path, content in files.items():
        data = content if isinstance(content, bytes) else content.encode('utf-8')
        try:
            with open(path, 'rb') as f:
                current = f.read()
        except FileNotFoundError:
            current = None
        if current == data:
            continue
        if args.check:
            stale.append(path)
        else:
            os.makedirs(os.path.dirname(path) or '.', exist_ok=True)
            with open(path, 'wb') as f:
                f.write(data)
    if stale:
        for path in stale:
            print(f'{path} differs from what {args.idl} generates; run scripts/gen/idl.py', file=sys.stderr)
        return 1
    return 0


if __name__ == '__main__':
    sys.exit(main())
