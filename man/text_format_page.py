#!/usr/bin/env python3
# Writes man/gmf.5 from docs/TEXT_FORMAT.md, so that the manual page and the document hold the
# same text: python3 man/text_format_page.py docs/TEXT_FORMAT.md man/gmf.5
# It knows the few Markdown forms the document uses: headings, paragraphs, lists, tables and
# code blocks.
import re, sys
src = open(sys.argv[1]).read().split('\n')
out = ['.TH GMF 5 "" "gmf" "File Formats"', '.SH NAME', 'gmf \\- the text form of a GMF model, as ardune writes it and belmire reads it']
def esc(t):
    t = t.replace('\\', '\\e')
    t = t.replace('-', '\\-')
    return t
def inline(t):
    t = esc(t)
    t = re.sub(r'`([^`]*)`', lambda m: '\\fB' + m.group(1) + '\\fR', t)
    t = re.sub(r'\*\*([^*]*)\*\*', lambda m: '\\fI' + m.group(1) + '\\fR', t)
    return t
def line(t):
    if t.startswith('.') or t.startswith("'"): t = '\\&' + t
    return t
i = 0
para = []
def flush():
    global para
    if para:
        out.append(line(inline(' '.join(para))))
        para = []
while i < len(src):
    l = src[i]
    if l.startswith('# '):
        flush(); i += 1; continue
    if l.startswith('## '):
        flush(); out.append('.SH ' + l[3:].upper()); i += 1; continue
    if l.startswith('### '):
        flush(); out.append('.SS ' + l[4:]); i += 1; continue
    if l.startswith('```'):
        flush(); out.append('.PP'); out.append('.RS 4'); out.append('.nf'); out.append('.ta 4n 8n 12n 16n 20n 24n 28n 32n')
        i += 1
        while not src[i].startswith('```'):
            out.append(line(esc(src[i]))); i += 1
        out.append('.fi'); out.append('.RE'); i += 1; continue
    if l.startswith('|'):
        flush()
        rows = []
        while i < len(src) and src[i].startswith('|'):
            cells = [c.strip() for c in src[i].strip().strip('|').split('|')]
            if not all(re.fullmatch(r'-+', c) for c in cells): rows.append(cells)
            i += 1
        header, body = rows[0], rows[1:]
        for r in body:
            out.append('.TP'); out.append(line(inline(r[0])))
            rest = [(header[k] + ': ' if len(r) > 2 else '') + r[k] for k in range(1, len(r))]
            out.append(line(inline('; '.join(rest))))
        out.append('.PP')
        continue
    if l.startswith('- '):
        flush()
        item = [l[2:]]; i += 1
        while i < len(src) and src[i].startswith('  ') and not src[i].startswith('- '):
            item.append(src[i].strip()); i += 1
        out.append('.IP \\(bu 2'); out.append(line(inline(' '.join(item)))); continue
    if l.strip() == '':
        flush(); 
        if out[-1] not in ('.PP',) and not out[-1].startswith('.S') and not out[-1].startswith('.TH'): out.append('.PP')
        i += 1; continue
    para.append(l.strip()); i += 1
flush()
out.append('.SH SEE ALSO')
out.append('.BR ardune (1),')
out.append('.BR belmire (1)')
# drop .PP right after a section head
res = []
for o in out:
    if o == '.PP' and res and (res[-1].startswith('.SH') or res[-1].startswith('.SS') or res[-1] == '.PP'): continue
    res.append(o)
open(sys.argv[2], 'w').write('\n'.join(res) + '\n')
