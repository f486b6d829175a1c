#!/usr/bin/env python3
"""Writes the door's own screens as plain CP437 sources.

The art is easier to keep here as code than as raw bytes; run this after a
change and commit both. `vxsetup screens build` scrambles the results.
Usage: screens/generate.py [OUT_DIR]   (default: the directory of this script)
"""
import os
import sys

ESC = "\x1b"
# Code page 437 box and block characters, by their byte values.
H2, V2, TL2, TR2, BL2, BR2 = "\xcd", "\xba", "\xc9", "\xbb", "\xc8", "\xbc"
H1, V1 = "\xc4", "\xb3"
JL, JR = "\xc7", "\xb6"  # double vertical with a single line joining
FULL, UPPER, LOWER, SHADE = "\xdb", "\xdf", "\xdc", "\xb1"
DOT = "\xfa"

LEFT, RIGHT = 2, 79  # the frame's columns; nothing is written in column 80
WIDTH = RIGHT - LEFT + 1


def sgr(*codes):
    return ESC + "[" + ";".join(str(c) for c in codes) + "m"


BLUE_B, CYAN_B, CYAN, WHITE_B, WHITE, YELLOW_B, GREEN, GREEN_B, RED_B, GREY, BLUE = (
    sgr(0, 1, 34, 40), sgr(0, 1, 36, 40), sgr(0, 36, 40), sgr(0, 1, 37, 40), sgr(0, 37, 40),
    sgr(0, 1, 33, 40), sgr(0, 32, 40), sgr(0, 1, 32, 40), sgr(0, 1, 31, 40), sgr(0, 1, 30, 40),
    sgr(0, 34, 40))


def at(row, col):
    return f"{ESC}[{row};{col}H"


def frame_row(row, kind="side"):
    if kind == "top":
        return at(row, LEFT) + BLUE_B + TL2 + H2 * (WIDTH - 2) + TR2
    if kind == "bottom":
        return at(row, LEFT) + BLUE_B + BL2 + H2 * (WIDTH - 2) + BR2
    if kind == "rule":
        return at(row, LEFT) + BLUE_B + JL + BLUE + H1 * (WIDTH - 2) + BLUE_B + JR
    return at(row, LEFT) + BLUE_B + V2 + at(row, RIGHT) + V2


def centred(text_len):
    return LEFT + (WIDTH - text_len) // 2


# A five-row block font for the title, '#' standing for a full block.
FONT = {
    "V": ["#   #", "#   #", "#   #", " # # ", "  #  "],
    "E": ["#####", "#    ", "#### ", "#    ", "#####"],
    "R": ["#### ", "#   #", "#### ", "#  # ", "#   #"],
    "D": ["#### ", "#   #", "#   #", "#   #", "#### "],
    "A": [" ### ", "#   #", "#####", "#   #", "#   #"],
    "X": ["#   #", " # # ", "  #  ", " # # ", "#   #"],
    "H": ["#   #", "#   #", "#####", "#   #", "#   #"],
    "L": ["#    ", "#    ", "#    ", "#    ", "#####"],
    "P": ["#### ", "#   #", "#### ", "#    ", "#    "],
}
TITLE_COLOURS = [WHITE_B, CYAN_B, CYAN_B, CYAN, BLUE_B]


def big_title(word, first_row):
    rows = []
    glyph_rows = ["  ".join(FONT[c][r] for c in word) for r in range(5)]
    col = centred(len(glyph_rows[0]) + 1)
    for r, text in enumerate(glyph_rows):
        line = text.replace("#", FULL)
        rows.append(at(first_row + r, col) + TITLE_COLOURS[r] + line)
    # A shadow row under the letters.
    shadow = glyph_rows[4].replace("#", UPPER)
    rows.append(at(first_row + 5, col + 1) + GREY + shadow)
    return rows


def text_at(row, col, *parts):
    return at(row, col) + "".join(parts)


def hotkey(letter, words):
    return GREEN + "[" + YELLOW_B + letter + GREEN + "] " + WHITE_B + words


def write(path, lines, line_end="\r\n", last_end=True):
    data = line_end.join(lines) + (line_end if last_end else "")
    with open(path, "wb") as out:
        out.write(data.encode("latin-1"))


def opening_ans():
    lines = [ESC + "[0m"]
    lines += big_title("VERDAX", 3)
    subtitle = "F I L E    D O W N L O A D    D O O R"
    lines.append(text_at(9, centred(len(subtitle)), YELLOW_B, subtitle))
    lines.append(text_at(11, 6, WHITE_B, "Welcome, ", CYAN_B, "@USER@", WHITE_B, "!"))
    lines.append(text_at(12, 6, WHITE, "The file library of ", GREEN_B, "@BBS@"))
    lines.append(text_at(13, 6, WHITE, "is open: up to 52 files on four pages, thirteen to a page."))
    lines.append(text_at(15, 6, hotkey("#", "mark a file by its number")))
    lines.append(text_at(15, 46, hotkey("N", "next page")))
    lines.append(text_at(16, 6, hotkey("D", "download the marked files")))
    lines.append(text_at(16, 46, hotkey("P", "previous page")))
    lines.append(text_at(17, 6, hotkey("C", "clear your marks")))
    lines.append(text_at(17, 46, hotkey("H", "help")))
    lines.append(text_at(18, 6, hotkey("?", "this screen again")))
    lines.append(text_at(18, 46, hotkey("Q", "back to the board")))
    lines.append(text_at(20, 6, WHITE, "A ", RED_B, "*", WHITE,
                         " in red marks a file every caller takes once before leaving."))
    lines.append(text_at(22, 6, GREY, "Verdax+ v@VER@", BLUE_B, "  " + DOT + "  ",
                         CYAN, "stand by, @FIRST@..."))
    return lines + frame(rules=(10, 21))


def frame(rules):
    """Drawn after the texts, so a long name cannot push the right edge out."""
    lines = [frame_row(2, "top")]
    for row in range(3, 23):
        lines.append(frame_row(row, "rule" if row in rules else "side"))
    lines.append(frame_row(23, "bottom") + sgr(0))
    return lines


def help_ans():
    lines = [ESC + "[0m"]
    lines.append(text_at(3, 5, WHITE_B, "Marking files", WHITE,
                         ": type the number shown in ", GREEN, "[  ]", WHITE,
                         " beside a file and press"))
    lines.append(text_at(4, 5, WHITE, "Enter (two-digit numbers are taken as you type them). A ",
                         CYAN_B, "*", WHITE, " in ", GREEN, "< >"))
    lines.append(text_at(5, 5, WHITE, "shows the file is marked; type its number again to unmark it."))
    lines.append(text_at(6, 5, WHITE, "A red ", RED_B, "*", WHITE,
                         " is a file you are asked to take once; it cannot be unmarked."))
    keys = [
        ("N", "Next Menu", "the next page of files (after the last page, the first)"),
        ("P", "Previous", "the page before (before the first page, the last)"),
        ("C", "Clear Marked", "removes your marks; required files stay marked"),
        ("D", "Download", "sends every marked file in one batch; start your"),
        ("", "", "terminal's ZMODEM receive if it does not start by itself"),
        ("H", "Help", "this screen"),
        ("?", "Opening", "the opening screen again"),
        ("Q", "Quit", "back to the board, once the required files are taken"),
    ]
    row = 8
    for letter, name, text in keys:
        if letter:
            lines.append(text_at(row, 5, GREEN, "[", YELLOW_B, letter, GREEN, "] ", WHITE_B,
                                 name.ljust(13), WHITE, text))
        else:
            lines.append(text_at(row, 22, WHITE, text))
        row += 1
    lines.append(text_at(17, 5, WHITE_B, "Last Selected", WHITE,
                         ": the box on the right shows the name, size, date and"))
    lines.append(text_at(18, 5, WHITE, "download count of the file you chose last."))
    lines.append(text_at(19, 5, WHITE, "Some files need a higher security level than a new caller has;"))
    lines.append(text_at(20, 5, WHITE, "choosing one shows why it cannot be marked."))
    lines.append(frame_row(21, "rule"))
    prompt = "Press Enter to go back to the file list."
    lines.append(text_at(22, 5, CYAN_B, prompt))
    lines += frame(rules=(7, 16, 21))
    title = " Verdax+ Help "
    lines.append(text_at(2, centred(len(title)), YELLOW_B, title) + WHITE_B)
    # The last line, with no line end: the cursor waits after the prompt,
    # where the answer echoes, inside the frame.
    lines.append(at(22, 5 + len(prompt) + 1))
    return lines


# The longest values a notice keeps inside its frame: a board name (bbsName)
# of 40 characters, a file name of 50; the caller's first name is kept to 30.
# A macro that can be long stands on a line of its own.
NOTICE_TOP, NOTICE_LEFT, NOTICE_WIDTH = 5, 6, 70


def notice_ans(title, body, colour):
    """A box over the selection screen; the door redraws after Enter."""
    top, left, width = NOTICE_TOP, NOTICE_LEFT, NOTICE_WIDTH
    inner = width - 2
    lines = []
    lines.append(at(top, left) + colour + TL2 + H2 * inner + TR2)
    lines.append(at(top + 1, left) + colour + V2 + YELLOW_B + title.center(inner) + colour + V2)
    lines.append(at(top + 2, left) + colour + JL + H1 * inner + JR)
    row = top + 3
    # Blank the inside first and set the right edge after the text, so even
    # a value longer than the limits above leaves the box's edge in place.
    prompt = "Press Enter to go on."
    for text in body + ["", prompt]:
        lines.append(at(row, left) + colour + V2 + " " * inner + V2 + at(row, left + 2)
                     + WHITE_B + text + at(row, left + width - 1) + colour + V2)
        row += 1
    lines.append(at(row, left) + colour + BL2 + H2 * inner + BR2 + WHITE_B)
    # The last line, with no line end: the cursor waits after the prompt,
    # where the answer echoes, inside the frame.
    lines.append(at(row - 1, left + 2 + len(prompt) + 1))
    return lines


# --- RIPscrip 1.54 ---------------------------------------------------------

DIGITS = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ"


def mega(value, width=2):
    text = ""
    for _ in range(width):
        text = DIGITS[value % 36] + text
        value //= 36
    return text


def rip_bar(x0, y0, x1, y1, colour, pattern=1):
    return "|S" + mega(pattern) + mega(colour) + "|B" + mega(x0) + mega(y0) + mega(x1) + mega(y1)


def rip_box(x0, y0, x1, y1, colour):
    return "|c" + mega(colour) + "|R" + mega(x0) + mega(y0) + mega(x1) + mega(y1)


def rip_line(x0, y0, x1, y1, colour):
    return "|c" + mega(colour) + "|L" + mega(x0) + mega(y0) + mega(x1) + mega(y1)


def rip_font(font, size, direction=0):
    return "|Y" + mega(font) + mega(direction) + mega(size) + "00"


def rip_text(x, y, colour, text):
    return "|c" + mega(colour) + "|@" + mega(x) + mega(y) + text


# The door's own command-button style (215 x 15), as its selection screen uses it.
BUTTON_STYLE = "|1B5Z0F0201FA02000F0F08070006040700005Z"


def rip_button(x, y, label, host, hotkey_code):
    return "|1U" + mega(x) + mega(y) + "0000" + mega(hotkey_code) + "00<>" + label + "<>" + host


def opening_rip():
    lines = [
        "!|*|W00|=00000001",
        "!" + rip_bar(0, 0, 639, 349, 0) + rip_bar(20, 14, 619, 335, 1),
        "!" + rip_box(20, 14, 619, 335, 11) + rip_box(24, 18, 615, 331, 9),
        "!" + rip_bar(40, 34, 599, 124, 9) + rip_box(40, 34, 599, 124, 15),
        "!" + rip_font(1, 7) + rip_text(165, 38, 0, "VERDAX") + rip_text(161, 34, 14, "VERDAX"),
        "!" + rip_font(2, 4) + rip_text(198, 108, 15, "file download door  v@VER@"),
        "!" + rip_line(40, 140, 599, 140, 11) + rip_line(40, 143, 599, 143, 9),
        "!" + rip_font(3, 2) + rip_text(60, 156, 15, "Welcome, @USER@!"),
        "!" + rip_font(2, 4) + rip_text(60, 186, 7, "The file library of @BBS@ is open:"),
        "!" + rip_text(60, 200, 7, "up to 52 files on four pages, thirteen to a page."),
        "!" + rip_text(60, 222, 11, "Click a file's button to mark it; click it again to unmark it."),
        "!" + rip_text(60, 236, 11, "Download sends every marked file in one batch."),
        "!" + rip_text(60, 250, 12, "Files marked in red are taken once by every caller."),
        "!" + rip_line(40, 274, 599, 274, 9),
        "!" + rip_font(2, 4) + rip_text(60, 290, 14, "Stand by, @FIRST@, your file list is on its way..."),
        "!|#|#|#",
    ]
    return lines


def help_rip():
    keys = [
        ("Next Menu", "the next page of files (after the last, the first)"),
        ("Previous", "the page before (before the first, the last)"),
        ("Clear Marked", "removes your marks; red (required) files stay"),
        ("Download", "sends every marked file in one batch (ZMODEM)"),
        ("Help", "this screen"),
        ("Quit", "back to the board, once the red files are taken"),
    ]
    lines = [
        "!|*|W00|=00000001",
        "!" + rip_bar(0, 0, 639, 349, 0) + rip_bar(20, 10, 619, 339, 1),
        "!" + rip_box(20, 10, 619, 339, 11) + rip_box(24, 14, 615, 335, 9),
        "!" + rip_font(1, 4) + rip_text(226, 18, 14, "Verdax+ Help"),
        "!" + rip_line(40, 60, 599, 60, 11),
        "!" + rip_font(2, 4) + rip_text(44, 70, 15, "Marking files: click a file's description button. A coloured bar"),
        "!" + rip_text(44, 84, 15, "over its number shows it is marked; click again to unmark it."),
        "!" + rip_text(44, 98, 15, "You may also type the number and press Enter."),
        "!" + rip_text(44, 112, 12, "A red bar marks a file you are asked to take once; it stays marked."),
        "!" + rip_line(40, 130, 599, 130, 9),
    ]
    y = 140
    for name, text in keys:
        lines.append("!" + rip_font(2, 4) + rip_text(44, y, 14, name) + rip_text(164, y, 7, text))
        y += 16
    lines += [
        "!" + rip_text(44, y + 4, 7, "Click the title bar to see the opening screen again."),
        "!" + rip_line(40, y + 24, 599, y + 24, 9),
        "!" + rip_text(44, y + 32, 7, "The box under the buttons shows the name, size, date and"),
        "!" + rip_text(44, y + 46, 7, "download count of the file you chose last."),
        "!" + BUTTON_STYLE + rip_button(212, 306, "Back to the file list", "^M", 13),
        "!|#|#|#",
    ]
    return lines


def notice_rip(title, body, colour):
    # The body in the 8 x 8 bitmap font, so a line of 67 characters fits
    # between the box's inner edges whatever the terminal's stroked fonts.
    x0, y0, x1 = 40, 80, 599
    y1 = y0 + 70 + 14 * len(body)
    lines = [
        "!" + rip_bar(x0 + 4, y0 + 4, x1 + 4, y1 + 4, 0) + rip_bar(x0, y0, x1, y1, 1),
        "!" + rip_box(x0, y0, x1, y1, colour) + rip_box(x0 + 3, y0 + 3, x1 - 3, y1 - 3, 9),
        "!" + rip_font(2, 4) + rip_text(x0 + 14, y0 + 10, 14, title),
        "!" + rip_line(x0 + 10, y0 + 24, x1 - 10, y0 + 24, colour),
        "!" + rip_font(0, 1),
    ]
    y = y0 + 34
    for text in body:
        lines.append("!" + rip_text(x0 + 14, y, 15, text))
        y += 14
    lines += [
        "!" + BUTTON_STYLE + rip_button((x0 + x1) // 2 - 107, y1 - 24, "OK", "^M", 13),
        "!|#|#|#",
    ]
    return lines


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.dirname(os.path.abspath(__file__))
    write(os.path.join(out, "opening.ans"), opening_ans())
    write(os.path.join(out, "help.ans"), help_ans(), last_end=False)
    write(os.path.join(out, "opening.rip"), opening_rip())
    write(os.path.join(out, "help.rip"), help_rip())
    security = ["Sorry, @FIRST@:", "this file needs a higher security level than your account has:",
                "    @DLFNAME@", "Ask the sysop of", "    @BBS@", "about an upgrade."]
    forced = ["@FIRST@, the files marked with a red * are", "taken once by every caller: press D to",
              "download them, then Q lets you leave."]
    write(os.path.join(out, "secsorry.ans"), notice_ans("Not at your level", security, RED_B),
          last_end=False)
    write(os.path.join(out, "forced.ans"), notice_ans("Required files first", forced, BLUE_B),
          last_end=False)
    write(os.path.join(out, "secsorry.rip"), notice_rip("Not at your level", security, 12))
    write(os.path.join(out, "forced.rip"), notice_rip("Required files first", forced, 11))


if __name__ == "__main__":
    main()
