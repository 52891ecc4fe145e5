#!/usr/bin/env python3
"""Reads the control's interface description (our IDL subset) and writes what is derived from it:
the public header of interfaces, the header of plain constants beside it (enumerations, dispatch
identifiers, property defaults, the property record and the property table), the class templates
that implement the interface's properties over that table and its members through a proxy on the
object's thread, the typed event-firing members and the binary type library.

    idl.py IDL --header H --dispatch-dir DIR       writes the files (the constants header is H's
                                                   name with "Constants" added, beside it)
    idl.py IDL --header H --dispatch-dir DIR --check   fails if any file differs from what it
                                                       would write, byte for byte

The IDL subset: one library with uuid/version/lcid/helpstring attributes; importlib; typedef enum;
[object, uuid, dual, nonextensible, helpstring] interfaces deriving from IDispatch with
[id, propget|propput|propputref, helpstring] members returning HRESULT, every property's getter
carrying our propdefault(...) attribute; dispinterfaces with a methods: section; coclasses listing
[default] and [default, source] interfaces.
"""
import argparse
import decimal
import os
import re
import struct
import sys
import textwrap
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
    """[a, b(x), c("y"), d(1, "z")] -> {'a': None, 'b': 'x', 'c': 'y', 'd': ['1', '"z"']}: one argument
    as its text (a string without its quotes), several as their tokens; the uuid argument is re-joined."""
    attrs = {}
    if not s.accept('['):
        return attrs
    while not s.accept(']'):
        name = s.next()
        value = None
        if s.accept('('):
            args = [[]]
            while not s.accept(')'):
                tok = s.next()
                if tok == ',':
                    args.append([])
                else:
                    args[-1].append(tok)
            args = [''.join(a) for a in args]
            value = args[0] if len(args) == 1 else args
            if isinstance(value, str) and value.startswith('"'):
                value = value[1:-1]
        attrs[name] = value
        s.accept(',')
    return attrs


def minimum_size(value, where):
    """minimumsize(width, height) on a coclass: its least size in pixels, or None."""
    if value is None:
        return None
    if not isinstance(value, list) or len(value) != 2:
        raise IdlError(f'{where}: minimumsize takes a width and a height in pixels')
    size = []
    for text in value:
        try:
            pixels = int(text, 0)
        except ValueError:
            raise IdlError(f'{where}: minimum size {text!r} is not a whole number of pixels') from None
        if not 0 < pixels < 2**15:
            raise IdlError(f'{where}: minimum size {text} is outside 1 … 32767 pixels')
        size.append(pixels)
    return tuple(size)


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


def parse_member(s, owner):
    """[attributes] type name(parameters);"""
    attrs = parse_attributes(s)
    ret = parse_type(s)
    name = s.next()
    params = parse_params(s)
    s.expect(';')
    kind = next((k for k in ('propget', 'propput', 'propputref') if k in attrs), 'func')
    if 'propdefault' in attrs and kind != 'propget':
        raise IdlError(f'{owner}.{name}: a property\'s default goes with its getter')
    if 'propchange' in attrs and kind not in ('propput', 'propputref'):
        raise IdlError(f'{owner}.{name}: what a change does goes with the put')
    if 'proprange' in attrs and kind != 'propget':
        raise IdlError(f'{owner}.{name}: a property\'s range goes with its getter')
    if 'persist' in attrs and kind != 'propget':
        raise IdlError(f'{owner}.{name}: that a property persists goes with its getter')
    return {'name': name, 'id': int(attrs['id'], 0), 'kind': kind, 'params': params, 'ret': ret,
            'helpstring': attrs.get('helpstring'), 'default': attrs.get('propdefault'),
            'change': attrs.get('propchange'), 'range': attrs.get('proprange'), 'persist': 'persist' in attrs}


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

    def declare(kind, entry):
        lib[kind].append(entry)
        lib['types'].append(entry)  # in declaration order, as the type library lists them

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
                members.append({'name': mname, 'value': value, 'helpstring': mattrs.get('helpstring'),
                                'spectrum': 'spectrum' in mattrs})
                s.accept(',')
            alias = s.next()
            if alias != name:
                raise IdlError(f'typedef enum {name} must be named {name}, not {alias}')
            s.expect(';')
            e = {'kind': 'enum', 'name': name, 'members': members, 'helpstring': attrs.get('helpstring'),
                 'uuid': parse_uuid(attrs['uuid']) if 'uuid' in attrs else None}
            declare('enums', e)
        elif kw == 'interface':
            name = s.next()
            s.expect(':')
            base = s.next()
            s.expect('{')
            members = []
            while not s.accept('}'):
                m = parse_member(s, name)
                if m['ret'] != ('name', 'HRESULT'):
                    raise IdlError(f'{name}.{m["name"]}: members of a dual interface return HRESULT')
                members.append(m)
            s.expect(';')
            i = {'kind': 'interface', 'name': name, 'base': base, 'uuid': parse_uuid(attrs['uuid']),
                 'dual': 'dual' in attrs, 'nonextensible': 'nonextensible' in attrs,
                 'oleautomation': 'oleautomation' in attrs or 'dual' in attrs,
                 'helpstring': attrs.get('helpstring'), 'members': members}
            declare('interfaces', i)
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
                m = parse_member(s, name)
                if section != 'methods' or m['kind'] != 'func':
                    raise IdlError(f'{name}: only methods are supported in a dispinterface')
                members.append(m)
            s.expect(';')
            d = {'kind': 'dispinterface', 'name': name, 'uuid': parse_uuid(attrs['uuid']),
                 'helpstring': attrs.get('helpstring'), 'members': members}
            declare('dispinterfaces', d)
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
                 'noncreatable': 'noncreatable' in attrs,
                 'minimumsize': minimum_size(attrs.get('minimumsize'), name)}
            declare('coclasses', c)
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
    for i in lib['interfaces']:
        properties(lib, i)

# ---------------------------------------------------------------------------------------------
# Types


# The platform facts the generator needs, read from the headers that define them: the type
# library format's constants, the type kinds and flags, and the variant type codes.
REPO = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
PLATFORM_HEADERS = ('platform/automation/TypeLibFormat.h', 'include/platform/automation/TypeInfo.h',
                    'include/platform/automation/Variant.h')


class PlatformFacts(dict):
    def __missing__(self, name):
        raise IdlError(f'no constant {name} in {", ".join(PLATFORM_HEADERS)}')


def read_platform_facts(paths):
    """Every `NAME = number`, `NAME[] = "text"` and `NAME = {GUID initialiser}` in the headers."""
    facts = PlatformFacts()
    for path in paths:
        with open(os.path.join(REPO, path), encoding='utf-8') as f:
            text = f.read()
        for m in re.finditer(r'\b(\w+)\s*=\s*(0x[0-9A-Fa-f]+|[0-9]+)u?\s*[,;}]', text):
            facts[m.group(1)] = int(m.group(2), 0)
        for m in re.finditer(r'\b(\w+)\[\]\s*=\s*"([^"]*)"', text):
            facts[m.group(1)] = m.group(2)
        for m in re.finditer(r'\b(\w+)\s*=\s*\{0x(\w{8}), 0x(\w{4}), 0x(\w{4}), \{((?:0x\w\w,?\s*){8})\}\}', text):
            tail = ''.join(b[2:] for b in m.group(5).replace(',', ' ').split())
            facts[m.group(1)] = f'{m.group(2)}-{m.group(3)}-{m.group(4)}-{tail[:4]}-{tail[4:]}'
    return facts


P = read_platform_facts(PLATFORM_HEADERS)
INVOKE_KIND = {'func': 'INVOKE_FUNC', 'propget': 'INVOKE_PROPERTYGET', 'propput': 'INVOKE_PROPERTYPUT',
               'propputref': 'INVOKE_PROPERTYPUTREF'}


def vt_code(name):
    return P['VT_' + BASE_TYPES[name][0]]


BASE_TYPES = {
    # IDL name: (variant type code, C++ type)
    'short': ('I2', 'SHORT'), 'long': ('I4', 'LONG'), 'int': ('INT', 'INT'), 'unsigned short': ('UI2', 'USHORT'),
    'unsigned long': ('UI4', 'ULONG'), 'unsigned int': ('UINT', 'UINT'), 'unsigned char': ('UI1', 'BYTE'),
    'char': ('I1', 'CHAR'), 'float': ('R4', 'FLOAT'), 'double': ('R8', 'DOUBLE'), 'BSTR': ('BSTR', 'BSTR'),
    'VARIANT_BOOL': ('BOOL', 'VARIANT_BOOL'), 'VARIANT': ('VARIANT', 'VARIANT'), 'HRESULT': ('HRESULT', 'HRESULT'),
    'void': ('VOID', 'void'), 'IDispatch': ('DISPATCH', 'IDispatch'), 'IUnknown': ('UNKNOWN', 'IUnknown'),
    'LONG': ('I4', 'LONG'), 'SHORT': ('I2', 'SHORT'),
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
# Properties and their defaults
#
# A property's default, the value a new object has, is written on its getter as
# propdefault(value): a number for colours, booleans and integers, an enumerator of the
# property's enumeration, and for a font the face, the size in points, the weight and the
# character set.

# Value kinds of properties: (C++ name of the kind, variant type a get answers with).
PROPERTY_KINDS = {'colour': ('Colour', 'UI4'), 'boolean': ('Boolean', 'BOOL'), 'integer': ('Integer', None),
                  'enumeration': ('Enumeration', 'I4'), 'font': ('Font', 'DISPATCH')}
INTEGER_RANGES = {'short': 16, 'SHORT': 16, 'long': 32, 'LONG': 32, 'int': 32}
FONT_SIZE_UNITS_PER_POINT = 10000  # a font object's size is a count of 1/10000 point


def property_type(m):
    """The value type of a property member: a getter's [retval] pointee, a put's parameter."""
    t = m['params'][0]['type']
    return strip_ptr(t) if m['kind'] == 'propget' else t


def value_kind(lib, t, where):
    if t == ('ptr', ('name', 'IFontDisp')):
        return 'font', None
    if t[0] == 'name':
        enum = next((e for e in lib['enums'] if e['name'] == t[1]), None)
        if enum:
            return 'enumeration', enum
        if t[1] == 'OLE_COLOR':
            return 'colour', None
        if t[1] == 'VARIANT_BOOL':
            return 'boolean', None
        if t[1] in INTEGER_RANGES:
            return 'integer', None
    raise IdlError(f'{where}: no property of this value type is supported')


def parse_integer(text, low, high, where):
    try:
        value = int(text, 0)
    except (TypeError, ValueError):
        raise IdlError(f'{where}: default {text!r} is not a whole number') from None
    if not low <= value <= high:
        raise IdlError(f'{where}: default {text} is outside {low} … {high}')
    return value


def checked_default(p, text, where):
    """The default of property p as the generated header writes it, after checking it fits."""
    kind = p['kind']
    if kind == 'font':
        if not isinstance(text, list) or len(text) != 4 or not text[0].startswith('"'):
            raise IdlError(f'{where}: a font default is ("face", points, weight, character set)')
        face = text[0][1:-1]
        if not 0 < len(face.encode('latin-1', 'replace')) <= 31:
            raise IdlError(f'{where}: a face name has 1 to 31 characters')
        try:
            size = decimal.Decimal(text[1]) * FONT_SIZE_UNITS_PER_POINT
        except decimal.InvalidOperation:
            raise IdlError(f'{where}: font size {text[1]!r} is not a number of points') from None
        if size != int(size) or not 0 < size <= 0xFFFFFFFF:
            raise IdlError(f'{where}: font size {text[1]} is not a size in 1/10000 point')
        weight = parse_integer(text[2], 0, 1000, where)
        charset = parse_integer(text[3], 0, 255, where)
        return f'{{"{face}", {int(size)}, {weight}, {charset}}}'
    if not isinstance(text, str):
        raise IdlError(f'{where}: a default is one value')
    if kind == 'enumeration':
        if text not in [m['name'] for m in p['enum']['members']]:
            raise IdlError(f'{where}: default {text} is not one of {p["enum"]["name"]}')
        return text
    if kind == 'colour':
        value = parse_integer(text, 0, 0xFFFFFFFF, where)
        return f'0x{value:06X}' if value < 0x80000000 else f'0x{value:08X}'
    if kind == 'boolean':
        value = parse_integer(text, -1, 1, where)
        return str(value)
    bits = INTEGER_RANGES[p['type'][1]]
    return str(parse_integer(text, -2**(bits - 1), 2**(bits - 1) - 1, where))


def properties(lib, iface):
    """The properties of an interface in identifier order: name, id, members by kind, value type,
    kind and checked default."""
    found = {}
    for m in iface['members']:
        if m['kind'] == 'func':
            continue
        p = found.setdefault(m['id'], {'name': m['name'], 'id': m['id'], 'members': {}})
        if p['name'] != m['name']:
            raise IdlError(f'{iface["name"]}: identifier {m["id"]} names both {p["name"]} and {m["name"]}')
        p['members'][m['kind']] = m
    result = []
    for dispid in sorted(found):
        p = found[dispid]
        where = f'{iface["name"]}.{p["name"]}'
        get = p['members'].get('propget')
        if not get:
            raise IdlError(f'{where}: a property needs a getter')
        p['type'] = property_type(get)
        if any(property_type(m) != p['type'] for m in p['members'].values()):
            raise IdlError(f'{where}: the getter and the put take different types')
        p['kind'], p['enum'] = value_kind(lib, p['type'], where)
        if get['default'] is None:
            raise IdlError(f'{where}: propdefault(...) on the getter must give the value of a new object')
        p['default'] = checked_default(p, get['default'], where)
        p['change'] = property_change(p, where)
        p['range'] = property_range(p, get['range'], where)
        p['persist'] = get['persist']
        if p['persist'] and not ('propput' in p['members'] or 'propputref' in p['members']):
            raise IdlError(f'{where}: a persisted property is one a load can put')
        p['field'] = p['name'][0].lower() + p['name'][1:]
        result.append(p)
    return result


# What a put does besides storing the value, as propchange(...) on the put names it: the C++
# name of each, and what it means (the comment of the generated enumeration).
PROPERTY_CHANGES = {
    'none': ('None', 'nothing shown changes; the next block is analysed with the value'),
    'redraw': ('Redraw', 'the control is drawn again'),
    'resetbuffers': ('ResetBuffers', 'a switch between the waveform and a spectrum mode resets the four level '
                     'buffers; then the control is drawn again'),
    'reallocate': ('Reallocate', 'the value is snapped to an analysis size, the four level buffers are made anew '
                   'at that size and reset; then the control is drawn again'),
}


def property_range(p, value, where):
    """proprange(low, high) on an integer property's getter: what its put limits a value to."""
    if value is None:
        return None
    if p['kind'] != 'integer':
        raise IdlError(f'{where}: only an integer property has a range')
    if not isinstance(value, list) or len(value) != 2:
        raise IdlError(f'{where}: a range is (lowest, highest)')
    bits = INTEGER_RANGES[p['type'][1]]
    low, high = (parse_integer(v, -2**(bits - 1), 2**(bits - 1) - 1, where) for v in value)
    if low > high:
        raise IdlError(f'{where}: the range {low} … {high} is empty')
    return low, high


def spectrum_modes(lib):
    """The enumeration whose members carry [spectrum], and the lowest and highest of them."""
    found = [(e, [m for m in e['members'] if m['spectrum']]) for e in lib['enums']]
    found = [(e, ms) for e, ms in found if ms]
    if not found:
        return None
    if len(found) > 1:
        raise IdlError('[spectrum] marks members of one enumeration only')
    e, marked = found[0]
    values = sorted(m['value'] for m in marked)
    if values != list(range(values[0], values[-1] + 1)) or any(
            m['value'] in values and not m['spectrum'] for m in e['members']):
        raise IdlError(f'{e["name"]}: the [spectrum] members must be the whole of one run of values')
    low = next(m for m in marked if m['value'] == values[0])
    high = next(m for m in marked if m['value'] == values[-1])
    return e, low, high


def property_change(p, where):
    puts = [p['members'][k] for k in ('propput', 'propputref') if k in p['members']]
    if not puts:
        return None
    change = puts[0]['change']
    if change is None:
        raise IdlError(f'{where}: propchange(...) on the put must say what a change does')
    if change not in PROPERTY_CHANGES:
        raise IdlError(f'{where}: propchange({change}) is none of {", ".join(PROPERTY_CHANGES)}')
    return change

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


def opening(about, includes):
    """A generated header's first lines: the note, what it holds (wrapped), its includes, the
    standard library's first."""
    lines = [f'// {GENERATED_NOTE}'] + textwrap.wrap(about, 100, initial_indent='// ', subsequent_indent='// ')
    lines += ['#pragma once', '']
    for group in ([i for i in includes if i.startswith('<')], [i for i in includes if not i.startswith('<')]):
        lines += [f'#include {i}' for i in group] + [''] * bool(group)
    return lines


def signature(m):
    """A member's parameter list and the argument list that passes them on."""
    return (', '.join(f'{cpp_type(p["type"])} {p["name"]}' for p in m['params']),
            ', '.join(p['name'] for p in m['params']))


def constants_header_name(header_path):
    return os.path.splitext(os.path.basename(header_path))[0] + 'Constants.h'


def emit_constants_header(lib):
    out = opening(f'The automation surface of the {lib["name"]} library as plain constants, for code that '
                  'stays apart from the object model (the engine, the render pass) and for readers of the '
                  'property table (persistence, hosts): enumerations, dispatch identifiers, the defaults of '
                  'a new object and its properties.', ['<span>', '"platform/WinTypes.h"'])
    w = out.append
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
    w('// A font property\'s default: face, size in 1/10000 point, weight and character set; never')
    w('// italic, underlined or struck out.')
    w('struct FontPropertyDefault {')
    w('  const char* face;')
    w('  LONGLONG size;')
    w('  SHORT weight;')
    w('  SHORT charset;')
    w('};')
    w('')
    w('// An enumerator by name, for hosts that read and write values as text.')
    w('struct EnumeratorName {')
    w('  const char* name;')
    w('  LONG value;')
    w('};')
    w('')
    w('// An event of an outgoing interface: its name, dispatch identifier and how many arguments it')
    w('// passes, each a 32-bit signed integer, in declaration order.')
    w('struct EventDescription {')
    w('  const char* name;')
    w('  DISPID dispid;')
    w('  UINT argumentCount;')
    w('};')
    w('')
    w('// The event of that identifier among events, or null.')
    w('constexpr const EventDescription* FindEvent(std::span<const EventDescription> events, DISPID dispid) {')
    w('  for (const EventDescription& e : events)')
    w('    if (e.dispid == dispid) return &e;')
    w('  return nullptr;')
    w('}')
    for d in lib['dispinterfaces']:
        short = firer_name(d)[:-len('Firer')]
        w('')
        w(f'// The events of {d["name"]}, in identifier order.')
        w(f'inline constexpr EventDescription {short}[] = {{')
        for m in sorted(d['members'], key=lambda m: m['id']):
            w(f'    {{"{m["name"]}", {dispid_constant(d["name"], m["name"])}, {len(m["params"])}}},')
        w('};')
    w('')
    w('// How a property\'s value is written and travels through dispatch.')
    w(f'enum class PropertyKind {{ {", ".join(k[0] for k in PROPERTY_KINDS.values())} }};')
    w('')
    w('// What a put of a property does besides storing its value.')
    w('enum class PropertyChange {')
    for cpp, meaning in PROPERTY_CHANGES.values():
        out.extend(textwrap.wrap(meaning[0].upper() + meaning[1:] + '.', 100, initial_indent='  // ',
                                 subsequent_indent='  // '))
        w(f'  {cpp},')
    w('};')
    for e in lib['enums']:
        w('')
        w(f'inline constexpr EnumeratorName {e["name"]}Names[] = {{')
        for m in e['members']:
            w(f'    {{"{m["name"]}", {m["name"]}}},')
        w('};')
    spectrum = spectrum_modes(lib)
    if spectrum:
        e, low, high = spectrum
        w('')
        w(f'// Whether a {e["name"]} value names a spectrum mode ({low["name"]} … {high["name"]}); every other')
        w('// value, inside the enumeration or not, shows the waveform.')
        w(f'constexpr bool IsSpectrumMode(LONG value) {{ return value >= {low["name"]} && value <= {high["name"]}; }}')
    for c in lib['coclasses']:
        if c['minimumsize']:
            w('')
            w(f'// The least size of a {c["name"]} control in pixels: smaller extents are raised to it.')
            w(f'inline constexpr int {c["name"]}MinimumWidth = {c["minimumsize"][0]};')
            w(f'inline constexpr int {c["name"]}MinimumHeight = {c["minimumsize"][1]};')
    with_properties = [i for i in lib['interfaces'] if properties(lib, i)]
    if len(with_properties) > 1:
        raise IdlError(f'only one interface may have properties, not {", ".join(i["name"] for i in with_properties)}')
    for i in with_properties:
        short = i['name'][1:]
        props = properties(lib, i)
        record = f'{short}PropertyRecord'
        w('')
        w(f'// The property values of a new {i["name"]} object.')
        w(f'namespace {short}Defaults {{')
        for p in props:
            ctype = 'FontPropertyDefault' if p['kind'] == 'font' else cpp_type(p['type'])
            w(f'inline constexpr {ctype} {p["name"]} = {p["default"]};')
        w(f'}}  // namespace {short}Defaults')
        ranged = [p for p in props if p['range']]
        if ranged:
            w('')
            w(f'// The ranges a put of these {i["name"]} properties limits a value to.')
            w(f'namespace {short}Ranges {{')
            for p in ranged:
                w(f'inline constexpr {cpp_type(p["type"])} {p["name"]}Lowest = {p["range"][0]};')
                w(f'inline constexpr {cpp_type(p["type"])} {p["name"]}Highest = {p["range"][1]};')
            w(f'}}  // namespace {short}Ranges')
        w('')
        w(f'// The properties of an {i["name"]} object as it keeps them, every value as it was put: colours as')
        w('// they are, booleans as 32-bit values sign-extended (any non-zero value means true), enumerations')
        w('// and integers as 32-bit values. The font object is kept apart. Unless set, those of a new object.')
        w(f'struct {record} {{')
        for p in props:
            if p['kind'] == 'font':
                continue
            ctype = 'OLE_COLOR' if p['kind'] == 'colour' else 'LONG'
            w(f'  {ctype} {p["field"]} = {short}Defaults::{p["name"]};')
        w('};')
        w('')
        w(f'// A property of {i["name"]}: how it travels, what a put does and where the value is kept.')
        w('struct PropertyDescription {')
        w('  const char* name;')
        w('  DISPID dispid;')
        w('  bool canGet;')
        w('  bool canPut;')
        w('  bool canPutRef;  // takes an object by reference')
        w('  PropertyKind kind;')
        w('  VARTYPE variantType;  // the variant type code a get answers with through dispatch')
        w('  std::span<const EnumeratorName> enumerators;  // an enumeration\'s members, in declaration order')
        w('  PropertyChange change;  // what a put does besides storing; None for a read-only property')
        w('  // Where the value is kept: a colour in colour, every other value but the font in value.')
        w(f'  OLE_COLOR {record}::*colour;')
        w(f'  LONG {record}::*value;')
        w('};')
        w('')
        w(f'// The properties of {i["name"]}, in identifier order.')
        w(f'inline constexpr PropertyDescription {short}Properties[] = {{')
        for p in props:
            kind, vt = PROPERTY_KINDS[p['kind']]
            vt = vt or BASE_TYPES[p['type'][1]][0]
            flags = ', '.join('true' if k in p['members'] else 'false' for k in ('propget', 'propput', 'propputref'))
            names = f'{p["enum"]["name"]}Names' if p['enum'] else '{}'
            change = PROPERTY_CHANGES[p['change']][0] if p['change'] else 'None'
            field = f'&{record}::{p["field"]}'
            fields = {'font': 'nullptr, nullptr', 'colour': f'{field}, nullptr'}.get(p['kind'], f'nullptr, {field}')
            w(f'    {{"{p["name"]}", {dispid_constant(i["name"], p["name"])}, {flags}, PropertyKind::{kind}, '
              f'{P["VT_" + vt]} /* VT_{vt} */, {names}, PropertyChange::{change}, {fields}}},')
        w('};')
        w('')
        w('// The property of that identifier, or null.')
        w(f'constexpr const PropertyDescription* {short}Property(DISPID dispid) {{')
        w(f'  for (const PropertyDescription& p : {short}Properties)')
        w('    if (p.dispid == dispid) return &p;')
        w('  return nullptr;')
        w('}')
    return '\n'.join(out) + '\n'


# The pages that edit a persisted property, by its kind: the standard colour and font pages.
PROPERTY_PAGES = {'colour': '&CLSID_StockColorPage', 'font': '&CLSID_StockFontPage'}


def persistence_header_name(header_path):
    return os.path.splitext(os.path.basename(header_path))[0] + 'Persistence.h'


def emit_persistence_header(lib, constants_header):
    out = opening('The persisted property stream of the control as its property map: the extent, then every '
                  'property the IDL marks persist, in identifier order, each with the page that edits it (the '
                  'standard colour page for colours, the standard font page for the font). Documents already '
                  'saved bind this order and this set: a property joins the stream only with a new stream '
                  'version.', [f'"{constants_header}"', '"platform/ole/PropertyMap.h"',
                                '"platform/ole/PropertyPages.h"'])
    w = out.append
    for i in lib['interfaces']:
        props = [p for p in properties(lib, i) if p['persist']]
        if not props:
            continue
        short = i['name'][1:]
        w(f'inline constexpr PropertyMapEntry {short}PropertyMapEntries[] = {{')
        w('    {"_cx", PropertyMapKind::ExtentWidth, 0, nullptr},')
        w('    {"_cy", PropertyMapKind::ExtentHeight, 0, nullptr},')
        for p in props:
            page = PROPERTY_PAGES.get(p['kind'], 'nullptr')
            w(f'    {{"{p["name"]}", PropertyMapKind::Dispatch, {dispid_constant(i["name"], p["name"])}, {page}}},')
        w('};')
        w('')
        w(f'inline PropertyMap {short}PropertyMap() {{ return {short}PropertyMapEntries; }}')
    return '\n'.join(out).rstrip('\n') + '\n'


def emit_header(lib, constants_header):
    out = opening(f'The automation surface of the control: the {lib["name"]} type library\'s identifiers and '
                  'interfaces, in the order of their virtual tables; its enumerations, dispatch identifiers '
                  f'and property defaults are in {constants_header}.',
                  [f'"{constants_header}"', '"platform/automation/Dispatch.h"', '"platform/automation/FontDisp.h"',
                   '"platform/automation/SafeArrayTypes.h"', '"platform/com/Guid.h"'])
    w = out.append
    w(f'inline constexpr GUID LIBID_{lib["name"]} = {guid_initializer(lib["uuid"])};')
    for c in lib['coclasses']:
        w(f'inline constexpr CLSID CLSID_{c["name"]} = {guid_initializer(c["uuid"])};')
    for i in lib['interfaces']:
        w(f'inline constexpr IID IID_{i["name"]} = {guid_initializer(i["uuid"])};')
    for d in lib['dispinterfaces']:
        w(f'inline constexpr IID DIID_{d["name"]} = {guid_initializer(d["uuid"])};')
    w('')
    for i in lib['interfaces']:
        if i['helpstring']:
            w(f'// {i["helpstring"]}')
        w(f'struct {i["name"]} : {i["base"]} {{')
        for m in i['members']:
            w(f'  STDMETHOD({member_cpp_name(m)})({signature(m)[0]}) PURE;')
        w('};')
        w('')
    for d in lib['dispinterfaces']:
        w(f'// {d["helpstring"] or d["name"]}: a pure dispatch interface, reached only through Invoke.')
        w(f'struct {d["name"]} : IDispatch {{}};')
        w('')
    return '\n'.join(out).rstrip('\n') + '\n'

# ---------------------------------------------------------------------------------------------
# The members the control's class and its proxy implement by passing the call on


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


def passes_objects(lib, m):
    """Members that take or give an object need more than passing the call on: the property table
    holds no objects, and a proxy must marshal them."""
    return any(resolve(lib, value_type(p))[0] == 'iface' for p in m['params'])


def value_type(p):
    """What a parameter passes: for an [out, retval] pointer, what it points to."""
    return strip_ptr(p['type']) if 'retval' in p['attrs'] else p['type']


def forwarded_members(lib, iface):
    members = [m for m in iface['members'] if not passes_objects(lib, m)]
    return members, [m for m in iface['members'] if m not in members]


def emit_property_members(lib, iface):
    """The property members of an interface over its property table; methods and members that pass
    objects are left to the class that derives."""
    members, kept = forwarded_members(lib, iface)
    props = [m for m in members if m['kind'] != 'func']
    left = [m for m in iface['members'] if m not in props]
    name = iface['name']
    out = opening(f'The property members of {name}, run over the property table: each get and put hands its '
                  'property\'s dispatch identifier to Control::GetProperty or Control::PutProperty, which find '
                  'the entry, read or write the value where the entry says and do what a change does. The '
                  'methods and the members that pass objects are left to Control: '
                  f'{", ".join(member_cpp_name(m) for m in left) or "none"}.', ['"OndrelSpectrel2.h"'])
    w = out.append
    w('template <class Control>')
    w(f'class {name}PropertyMembers : public {name} {{')
    w(' public:')
    for m in props:
        params, args = signature(m)
        call = 'GetProperty' if m['kind'] == 'propget' else 'PutProperty'
        dispid = dispid_constant(name, m['name'])
        w(f'  STDMETHOD({member_cpp_name(m)})({params}) override {{')
        w(f'    return static_cast<Control*>(this)->template {call}<{dispid}>({args});')
        w('  }')
    w('};')
    return '\n'.join(out) + '\n'


def emit_proxy_members(lib, iface):
    members, kept = forwarded_members(lib, iface)
    name = iface['name']
    out = opening(f'The members of {name}\'s proxy that make the call on the object\'s own thread with the '
                  'arguments as they are (see InterfaceProxy). The proxy adds IDispatch\'s members and those '
                  f'that pass objects, which must travel marshalled: '
                  f'{", ".join(member_cpp_name(m) for m in kept) or "none"}.',
                  ['"OndrelSpectrel2.h"', '"platform/com/Apartment.h"'])
    w = out.append
    w(f'class {name}ProxyMembers : public InterfaceProxy<{name}> {{')
    w(' public:')
    w('  using InterfaceProxy::InterfaceProxy;')
    w('')
    for m in members:
        params, args = signature(m)
        w(f'  ONDREL_PROXY_METHOD({member_cpp_name(m)}, ({params}), ({args}))')
    w('};')
    return '\n'.join(out) + '\n'

# ---------------------------------------------------------------------------------------------
# Event firing


def firer_name(events):
    # No leading underscore and capital (reserved in C++), no I of an interface.
    return events['name'].lstrip('_I') + 'Firer'


def emit_event_firer(lib, events):
    for m in events['members']:
        for p in m['params']:
            kind, detail = resolve(lib, p['type'])
            if kind != 'base' or detail not in ('int', 'long'):
                raise IdlError(f'{events["name"]}.{m["name"]}: only integer event arguments are supported')
    name = firer_name(events)
    most = max((len(m['params']) for m in events['members']), default=0)
    out = opening(f'The typed firing members of {events["name"]}: each event hands its arguments, in '
                  'declaration order, to Base::Fire with its dispatch identifier. Every argument travels as a '
                  '32-bit signed VT_I4 value, also those the type library declares as int.', ['"OndrelSpectrel2.h"'])
    w = out.append
    w('template <class Base>')
    w(f'class {name} : public Base {{')
    w(' public:')
    w('  using Base::Base;')
    w(f'  static_assert({most} <= Base::MaxArguments, "an event has more arguments than the source passes");')
    w('')
    for m in events['members']:
        params = ', '.join(f'LONG {p["name"]}' for p in m['params'])
        dispid = dispid_constant(events['name'], m['name'])
        if m['params']:
            w(f'  HRESULT Fire_{m["name"]}({params}) {{')
            w(f'    const LONG args[] = {{{", ".join(p["name"] for p in m["params"])}}};')
            w(f'    return this->Fire({dispid}, args);')
            w('  }')
        else:
            w(f'  HRESULT Fire_{m["name"]}() {{ return this->Fire({dispid}, {{}}); }}')
    w('};')
    return '\n'.join(out) + '\n'

# ---------------------------------------------------------------------------------------------
# Binary type library
#
# The layout is the reader's: platform/automation/TypeLibFormat.h describes it and holds its
# constants, which are read from there, as are the platform's type kinds, flags and type codes.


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
            self.u16(P['NoString'])
            return
        data = text.encode('utf-8')
        if len(data) >= P['NoString']:
            raise IdlError('string too long')
        self.u16(len(data))
        self.b += data

    def type_header(self, kind, flags, guid, t):
        self.u8(P[f'TKIND_{kind}'])
        self.u16(flags)
        self.guid(guid)
        self.str(t['name'])
        self.str(t['helpstring'])


def emit_typelib(lib):
    stdole = P['StandardLibraryFile']
    local = {t['name']: i for i, t in enumerate(lib['types'])}
    externs = []

    def href(name):
        if name in local:
            return local[name]
        if name not in STDOLE_TYPES:
            raise IdlError(f'unknown type {name}')
        if stdole not in lib['imports']:
            raise IdlError(f'{name} needs importlib("{stdole}")')
        if name not in externs:
            externs.append(name)
        return P['ExternRef'] | externs.index(name)

    def typedesc(out, t):
        if t[0] in ('ptr', 'safearray'):
            out.u16(P['VT_PTR'] if t[0] == 'ptr' else P['VT_SAFEARRAY'])
            typedesc(out, t[1])
        elif t[1] in BASE_TYPES and t[1] not in ('IDispatch', 'IUnknown'):
            out.u16(vt_code(t[1]))
        else:
            out.u16(P['VT_USERDEFINED'])
            out.u32(href(t[1]))

    def funcs(out, members, funckind, result, param_flags):
        out.u16(len(members))
        for m in members:
            out.i32(m['id'])
            out.u8(P[INVOKE_KIND[m['kind']]])
            out.u8(P[funckind])
            out.str(m['name'])
            out.str(m['helpstring'])
            typedesc(out, result(m))
            out.u16(len(m['params']))
            for p in m['params']:
                out.str(p['name'])
                out.u16(param_flags(p))
                typedesc(out, p['type'])

    def interface_param_flags(p):
        flags = P['PARAMFLAG_FIN'] if 'in' in p['attrs'] or 'out' not in p['attrs'] else 0
        if 'out' in p['attrs']:
            flags |= P['PARAMFLAG_FOUT']
        if 'retval' in p['attrs']:
            flags |= P['PARAMFLAG_FRETVAL']
        return flags

    body = Writer()
    body.u16(len(lib['types']))
    for t in lib['types']:
        if t['kind'] == 'enum':
            body.type_header('ENUM', 0, t['uuid'] or str(uuidlib.UUID(int=0)), t)
            body.u16(0)
            body.u16(0)
            body.u16(len(t['members']))
            for k, m in enumerate(t['members']):
                body.i32(P['EnumMemberIdBase'] + k)
                body.str(m['name'])
                body.str(m['helpstring'])
                body.i32(m['value'])
        elif t['kind'] == 'interface':
            flags = P['TYPEFLAG_FOLEAUTOMATION'] if t['oleautomation'] else 0
            if t['dual']:
                flags |= P['TYPEFLAG_FDUAL'] | P['TYPEFLAG_FDISPATCHABLE']
            if t['nonextensible']:
                flags |= P['TYPEFLAG_FNONEXTENSIBLE']
            body.type_header('INTERFACE', flags, t['uuid'], t)
            body.u16(1)
            body.u32(href(t['base']))
            body.u16(0)
            funcs(body, t['members'], 'FUNC_PUREVIRTUAL', lambda m: ('name', 'HRESULT'), interface_param_flags)
            body.u16(0)
        elif t['kind'] == 'dispinterface':
            body.type_header('DISPATCH', P['TYPEFLAG_FDISPATCHABLE'], t['uuid'], t)
            body.u16(1)
            body.u32(href('IDispatch'))
            body.u16(0)
            funcs(body, t['members'], 'FUNC_DISPATCH', lambda m: m['ret'], lambda p: P['PARAMFLAG_FIN'])
            body.u16(0)
        elif t['kind'] == 'coclass':
            body.type_header('COCLASS', 0 if t['noncreatable'] else P['TYPEFLAG_FCANCREATE'], t['uuid'], t)
            body.u16(len(t['impls']))
            for impl in t['impls']:
                body.u32(href(impl['name']))
                body.u16((P['IMPLTYPEFLAG_FDEFAULT'] if impl['default'] else 0) |
                         (P['IMPLTYPEFLAG_FSOURCE'] if impl['source'] else 0))
            body.u16(0)
            body.u16(0)

    w = Writer()
    w.b += P['Magic'].encode('ascii')
    w.u16(P['FormatVersion'])
    w.guid(lib['uuid'])
    w.u16(lib['version'][0])
    w.u16(lib['version'][1])
    w.u32(lib['lcid'])
    w.u16(0)
    w.str(lib['name'])
    w.str(lib['helpstring'])
    w.u16(len(lib['imports']))
    for name in lib['imports']:
        if name != stdole:
            raise IdlError(f'only {stdole} can be imported, not {name}')
        w.guid(P['LIBID_stdole'])
        w.u16(2)
        w.u16(0)
        w.str(name)
    w.u16(len(externs))
    for name in externs:
        w.u16(lib['imports'].index(stdole))
        w.str(name)
    w.b += body.b
    return bytes(w.b)


# ---------------------------------------------------------------------------------------------


def outputs(lib, header_path, dispatch_dir):
    iface = next((i for i in lib['interfaces'] if i['name'] == 'ISpectrel2'), None)
    events = next((d for d in lib['dispinterfaces'] if d['name'] == '_ISpectrel2Events'), None)
    if not iface or not events:
        raise IdlError('the library must declare ISpectrel2 and _ISpectrel2Events')
    tlb = emit_typelib(lib)
    short = iface['name'][1:]
    constants = constants_header_name(header_path)
    return {
        header_path: emit_header(lib, constants),
        os.path.join(os.path.dirname(header_path), constants): emit_constants_header(lib),
        os.path.join(os.path.dirname(header_path), persistence_header_name(header_path)):
            emit_persistence_header(lib, constants),
        os.path.join(dispatch_dir, f'{firer_name(events)}.h'): emit_event_firer(lib, events),
        os.path.join(dispatch_dir, f'{short}PropertyMembers.h'): emit_property_members(lib, iface),
        os.path.join(dispatch_dir, f'{short}ProxyMembers.h'): emit_proxy_members(lib, iface),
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
