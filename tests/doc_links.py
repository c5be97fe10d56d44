#!/usr/bin/env python3
"""doc_links.py MARKDOWN...: every relative link in the files resolves: the file
exists and, for #anchor, a heading of the target yields that anchor (GitHub's
rule: lower case, punctuation dropped, spaces to hyphens). Exit status 1 and
each broken link named otherwise."""
import os, re, sys

def anchors(path):
    out, inside = set(), False
    for line in open(path, encoding='utf-8'):
        if line.startswith('```'):
            inside = not inside
        if inside or not line.startswith('#'):
            continue
        title = line.lstrip('#').strip().lower()
        a = re.sub(r'[^\w\- ]', '', title).replace(' ', '-')
        n = 0
        while (a if n == 0 else f'{a}-{n}') in out:
            n += 1
        out.add(a if n == 0 else f'{a}-{n}')
    return out

bad = 0
for md in sys.argv[1:]:
    text = re.sub(r'```.*?```', '', open(md, encoding='utf-8').read(), flags=re.S)
    text = re.sub(r'`[^`\n]*`', '', text)
    for target in re.findall(r'\]\(([^)\s]+)\)', text):
        if re.match(r'[a-z]+:', target):
            continue
        path, _, frag = target.partition('#')
        full = os.path.normpath(os.path.join(os.path.dirname(md), path)) if path else md
        if not os.path.exists(full):
            print(f'{md}: {target}: no file {full}'); bad += 1; continue
        if frag and full.endswith('.md') and frag not in anchors(full):
            print(f'{md}: {target}: no anchor #{frag} in {full}'); bad += 1
print(f'{bad} broken link(s)')
sys.exit(1 if bad else 0)
