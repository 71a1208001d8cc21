#!/usr/bin/env python3
"""Checks the texts of the PPDs: each reads as CUPS reads it, and has its Simplified Chinese text.

Usage: check-ppd-texts.py PPDPO DRV CATALOGUE PPD...

1. Every string that ppdpo extracts from the driver source (option, choice, group, media and
   model names) has a non-empty text in the catalogue, and the catalogue holds nothing else but
   the models' NickNames.
2. Every compiled PPD offers zh_CN texts for its NickName, every group, option and choice, and
   each text is the catalogue's for the option's or choice's English text (so the catalogue
   really was compiled in, not replaced by the English).
3. Every option and choice line of the PPDs holds its text and then its quoted code. CUPS ends
   a text at its first colon, so a text with a colon (write it <3A>) would turn the rest of the
   line into the choice's code, and the choice would do nothing.

Prints every problem and exits 1 when there is one.
"""
import os
import re
import subprocess
import sys
import tempfile

PO_ENTRY = re.compile(r'^msgid "((?:[^"\\]|\\.)*)"\nmsgstr "((?:[^"\\]|\\.)*)"$', re.M)


def unescape(text):
    return re.sub(r'\\(.)', r'\1', text)


def read_catalogue(path):
    with open(path, encoding='utf-8') as f:
        return {unescape(i): unescape(s) for i, s in PO_ENTRY.findall(f.read())}


def main(ppdpo, drv, catalogue_path, ppds):
    problems = []
    catalogue = read_catalogue(catalogue_path)

    with tempfile.TemporaryDirectory() as tmp:
        extracted_path = os.path.join(tmp, 'extracted.po')
        subprocess.run([ppdpo, '-o', extracted_path, drv], check=True)
        extracted = read_catalogue(extracted_path)
    if not extracted:
        problems.append('ppdpo extracted no strings from %s' % drv)
    with open(drv, encoding='utf-8') as f:
        nicknames = set(re.findall(r'Attribute "NickName" "" "([^"]*)"', f.read()))
    for msgid in list(extracted) + sorted(nicknames):
        if not catalogue.get(msgid):
            problems.append('no zh_CN text for "%s"' % msgid)
    for msgid in catalogue:
        if msgid not in extracted and msgid not in nicknames:
            problems.append('zh_CN text for "%s", which the driver source does not use' % msgid)

    for ppd in ppds:
        name = os.path.basename(ppd)
        with open(ppd, encoding='utf-8') as f:
            text = f.read()
        # PageRegion is never shown: CUPS gives its choices the PageSize texts.
        english = {}  # (option or group, choice or None) -> English text
        for option, label in re.findall(r'^\*OpenUI \*(\w+)/([^:]*):', text, re.M):
            if option != 'PageRegion':
                english[(option, None)] = label
        for group, label in re.findall(r'^\*OpenGroup: (\w+)/(.*)$', text, re.M):
            english[(group, None)] = label
        options = {option for option, _ in english}
        for option, choice, label in re.findall(r'^\*(\w+) ([^/:\s]+)/([^:]*):', text, re.M):
            if option in options:
                english[(option, choice)] = label
        for line in text.splitlines():
            entry = re.match(r'^\*(?:zh_CN\.)?(\w+) ([^/:\s]+)/[^:]*:(.*)$', line)
            if entry and entry.group(1) in options and not entry.group(3).startswith(' "'):
                problems.append('%s: text with a colon: %s' % (name, line))
        nickname = re.search(r'^\*NickName: "([^"]*)"', text, re.M).group(1)
        english[('NickName', None)] = nickname

        chinese = {}
        for option, label in re.findall(r'^\*zh_CN\.Translation (\w+)/([^:]*):', text, re.M):
            chinese[(option, None)] = label
        for option, choice, label in re.findall(r'^\*zh_CN\.(\w+) ([^/:\s]+)/([^:]*):', text,
                                                re.M):
            if option != 'Translation':
                chinese[(option, choice)] = label

        for key, label in english.items():
            what = '%s %s' % (key[0], key[1] or '(option)')
            if key not in chinese or not chinese[key]:
                problems.append('%s: no zh_CN text for %s' % (name, what))
            elif label in catalogue and chinese[key] != catalogue[label]:
                problems.append('%s: zh_CN text of %s is "%s", the catalogue has "%s"' %
                                (name, what, chinese[key], catalogue[label]))

    for problem in problems:
        print(problem)
    return 1 if problems else 0


if __name__ == '__main__':
    if len(sys.argv) < 5:
        sys.exit('usage: check-ppd-texts.py PPDPO DRV CATALOGUE PPD...')
    sys.exit(main(sys.argv[1], sys.argv[2], sys.argv[3], sys.argv[4:]))
