"""links_test.py ROOT

Follows every link of ROOT/README.md and ROOT/docs/*.md, outside code blocks
and code spans: a relative link must name a file or folder inside ROOT, and a
#anchor must name a heading of the Markdown page it points to (or of the page
itself), by the anchors a Markdown renderer derives from headings. Links with
a scheme (https:, mailto:) are counted and left alone: the test needs no
network. Prints each broken link with its file and line; exits 1 if any.
"""
import re
import sys
from pathlib import Path

INLINE_LINK = re.compile(r"!?\[(?:[^\[\]]|\[[^\]]*\])*\]\(\s*<?([^()\s>]*)>?(?:\s+\"[^\"]*\")?\s*\)")
REFERENCE_DEFINITION = re.compile(r"^ {0,3}\[[^\]]+\]:\s*<?(\S+?)>?(?:\s+\"[^\"]*\")?\s*$")
CODE_SPAN = re.compile(r"(`+)(?:(?!\1).)+?\1")
FENCE = re.compile(r"^ {0,3}(```+|~~~+)")
HEADING = re.compile(r"^ {0,3}(#{1,6})\s+(.*?)\s*#*\s*$")
SCHEME = re.compile(r"^[A-Za-z][A-Za-z0-9+.-]*:")


def prose_lines(path):
    """(line number, text) of each line outside fenced code blocks."""
    fence = None
    for number, line in enumerate(path.read_text(encoding="utf-8").splitlines(), 1):
        match = FENCE.match(line)
        if fence is None and match:
            fence = match.group(1)[0] * len(match.group(1))
        elif fence is not None and match and match.group(1).startswith(fence):
            fence = None
        elif fence is None:
            yield number, line


def slug(heading):
    """The anchor of a heading: its text without code marks and link targets,
    in lower case, every character but letters, digits, '_', '-' and spaces
    dropped, and spaces turned into '-'."""
    text = re.sub(r"!?\[([^\]]*)\]\([^)]*\)", r"\1", heading)
    text = text.lower()
    text = "".join(c for c in text if c.isalnum() or c in "_- ")
    return text.replace(" ", "-")


def anchors(path):
    found = set()
    seen = {}
    for _, line in prose_lines(path):
        match = HEADING.match(line)
        if not match:
            continue
        base = slug(match.group(2))
        count = seen.get(base, 0)
        seen[base] = count + 1
        found.add(base if count == 0 else f"{base}-{count}")
    return found


def links(path):
    for number, line in prose_lines(path):
        definition = REFERENCE_DEFINITION.match(line)
        if definition:
            yield number, definition.group(1)
            continue
        for match in INLINE_LINK.finditer(CODE_SPAN.sub("", line)):
            yield number, match.group(1)


def main():
    root = Path(sys.argv[1]).resolve()
    pages = [root / "README.md"] + sorted((root / "docs").glob("*.md"))
    broken = []
    checked = external = 0
    for page in pages:
        for number, target in links(page):
            where = f"{page.relative_to(root)}:{number}: {target}"
            if SCHEME.match(target):
                external += 1
                continue
            checked += 1
            path_part, _, anchor = target.partition("#")
            resolved = (page.parent / path_part).resolve() if path_part else page
            if root != resolved and root not in resolved.parents:
                broken.append(f"{where}: outside the repository")
            elif not resolved.exists():
                broken.append(f"{where}: no such file")
            elif anchor and resolved.suffix != ".md":
                broken.append(f"{where}: an anchor into a page that is not Markdown")
            elif anchor and anchor not in anchors(resolved):
                broken.append(f"{where}: no heading with that anchor")
    for line in broken:
        print(f"FAIL: {line}")
    print(f"{len(pages)} pages, {checked} links checked, {len(broken)} broken; "
          f"{external} with a scheme left alone")
    return 1 if broken or checked == 0 else 0


sys.exit(main())
