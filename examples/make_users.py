#!/usr/bin/env python3
"""Write examples/host/data/bday.usr for the Lakeside Point sample host.

Each record is 36 bytes with no header and no separators:
  bytes  0-30  user name, left-justified, blank-padded to 31 bytes
  bytes 31-35  birthday as "MM-DD"

Every day of a leap year (including 02-29) gets one user; the days in
TWIN_DAYS get a second one.  The record order is a fixed permutation,
so running this script always produces the same bytes.
All names are made up for this sample.
"""

import os
import sys

NAME_LEN = 31
RECORD_LEN = 36

# Days that have two users.
TWIN_DAYS = ["01-01", "02-29", "07-04", "12-31"]

# Days in each month of a leap year.
MONTH_DAYS = [31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31]

NAMES = """
Marta Okonkwo
NightOwl
Dale Pruitt
ByteRider
Wendell Haskins
ModemMage
Priya Vantongeren
Baud Bandit
Gus Ferreira-Lind
Quiet Carrier
Lorna Bexley
Lakeshore Lou
Tobias Renwick
Pixel Pirate
Hester Quayle
Sector Seven
Imogen Starkweather
CtrlAltDelia
Rufus Abernathy-Cole
The Dock Keeper
Nadia Pelletier
HayesCommand
Corbin Whitlock
Zmodem Zelda
Ottilie Brandvold
Parity Bit
Emeric Tsang
Loon Call
Fenella Marchetti
Bitmap Betty
Harlan Ostrowski
Ripple Effect
Saoirse Kavanagh-Ruiz
Uncle Upload
Ignatius Moberly
Dial Tone Dan
Wilhelmina Achterberg
Echo Mail Ed
Thaddeus Brightwater
Ansi Annie
Marisol Quintanilla
Rowboat Rick
Cassius Delacroix-Hale
Null Modem Nell
Beatrix Lundqvist
Sysop's Nephew
Lucian Fairweather
Pier Pressure
Odessa Kimbrough
Tape Drive Tina
Ambrose Halvorsen
Blinking Cursor
Delphine Arkwright
Kilobyte Kate
Percival Nakashima
Midnight Reel
Rosalind Ebersole
Carrier Lost
Mortimer Vasquez-Lee
Drift Net
Clementine Hargrove
Teletype Ted
Everett Sunderland
Ice Fisher
Philippa Obradovic
RingBack Rita
Jasper Wolcott
Floppy Flo
Anneliese Cordero
Upstream Paddler
Barnaby Kettleworth
Hex Dump Harry
Greta Sandoval
Lighthouse Lenny
Cornelius Ashby
Scroll Lock
Magnolia Pettigrew
Frogman Phil
Desmond Oyelaran
Baud Lair
Winifred Castellanos
DOS Prompt Doris
Leopold Marsh
Wave Runner 96
Theodora Blackwood
Packet Ratt
Osvaldo Lindqvist
Buoy Oh Buoy
Henrietta Voss
Xmodem Xavier
Ignacio Pemberton
Cattail
Rosamund Tiller
Gigabyte Gary
Alistair Okafor
Marina Mike
Prudence Galloway
Raster Blaster
Florian Dunmore
Lakebed Larry
Ophelia Strand
Checksum Charlie
Bartholomew Nye
Canoe Connie
Esperanza Thorne
Beep Boop
Humphrey Calloway
Wharf Rat
Juniper Aldana
The Ferryman
Reginald Mistry
Sonar Sue
Octavia Brennan
CapsLock Carl
Silas Varga
Muskie Hunter
Tamsin Holloway
Paperclip Pete
Augustin Fairbanks
Shoreline Shay
Lavinia Moreau
Dipswitch
Crispin Yamamura
Tide Chart
Eudora Pickering
Port Scanner
Ezekiel Larkspur
Driftwood Dave
Marguerite Osei
Ribbon Cable
Lysander Quist
Boathouse Bob
Geraldine Faulk
Phosphor Glow
Cyrus Mbeke-Hart
Lily Pad Lil
Agatha Rowntree
Dot Matrix Dot
Benedikt Sorensen
Sail Away Sal
Cordelia Nakamura-Finch
Interrupt Irv
Magnus Threlkeld
Pontoon Pat
Ingrid Vallejo
BBS Granny
Ptolemy Ashcroft
Walleye Wally
Evangeline Roux
Jumper Setting
Horatio Penhallow
Sandbar Sam
Isadora Kwiatkowski
Hot Key Hal
Benedict Orla
Mooring Line
Philomena Dusk
Ascii Andy
Rupert Castellan
Anchor Annie
Seraphina Gould
Sysreq
Ulysses Pennington
Cove Crawler
Persephone Albright
Baud Rate Bea
Leander Hoskins
Lake Effect
Araminta Szabo
Download Dennis
Florence Adebe-Lowe
Rudder Ruth
Gideon Mallory
Screen Saver Sid
Valentina Brisco
Minnow
Erasmus Kitteridge
Handshake Hank
Celestine Moyo
Paddle Wheel
Archibald Feeney
Ram Disk Randy
Honoria Lachance
Shipwright
Leonie Gustafsson
BackSpace Bart
Montgomery Ibsen
Dock Light
Wilfred Castaneda
Fido Fan
Marigold Ashworth
Reed Bed
Oswin Trelawney
Token Ring Tony
Bettina Halloran
Pike Place
Caspian Edevane
Chat Request
Sabine Okoye
Kingfisher
Nathaniel Bramble
Line Noise Lyle
Dorothea Quince
Loonie Lagoon
Ferdinand Oakes
Turbo Button
Josephine Argent
Rainy Harbor
Emmerich Vale
Sound Blaster Sue
Cressida Morrow
Inlet Ian
Lorcan Fitzwilliam
Megahertz Meg
Temperance Pike
Bilge Pump
Abelard Winslow
Wildcat Willa
Zinnia Harcourt
Beacon Bill
Evander Oduya
Nibble
Ottoline Greaves
Lantern Jack
Fitzgerald Amos
Cold Boot
Marcella Ionescu
Tugboat Tess
Hieronymus Blake
Gopher Hole
Rosalie Penrose
Bobber
Barnabas Quigley
Message Base Mo
Ysolde Carrington
Cattail Cathy
Aurelio Nunez
Hardwired
Millicent Baptiste
Lake Monster
Sebastian Oyebanji
Parallel Port
Edwina Thackeray
Outrigger
Ludovic Sheffield
K56 Kid
Genevieve Abara
Ice Shanty
Tobiah Lindgren
FreqShift
Constance Varley
Bait Shop Bev
Rafferty Ngata
Kernel Panic
Adelaide Sutcliffe
Portage
Emrys Holt
Baud Wizard
Calliope Reyes
Whitecap
Leofric Dunbar
Timeout Tom
Elspeth Marlowe
Ripcord
Anselm Okoro
Dockside Dee
Honora Vickery
Cursor Key
Ignatius Bell
Starboard Stan
Maribel Foxworth
Vector Graphic
Thelonius Grady
Spinnerbait
Philippe Arundel
Offline Reader
Wren Castellano
Dry Dock
Cedric Oluwole
Ham Radio Hattie
Linnea Farrow
Modem Song
Auberon Hale
Harbor Seal
Mireille Dufresne
Zero Wait State
Osric Penhale
Shallows
Drusilla Kemp
Warm Reboot
Evert Lindholm
Tackle Box
Rosetta Iwu
Terminal Velocity
Alaric Brandt
Sandpiper
Esmeralda Vance
Door Game Dan
Casimir Woolf
Lighthouse Keeper
Ondine Hargreaves
Quote Toggle
Peregrine Asante
Loon Lake Lisa
Maxfield Orme
Upload Ratio
Bryony Castile
Bluegill Bo
Evander Pym
Slow Scroll
Henrike Salo
Jetty Jim
Ambrosia Wells
Long Distance
Fabian Okwu
Rowing Rhoda
Leocadia Frost
Lurker
Tiberius Grange
Fog Bank
Clarimond Ashe
Baud Of Prey
Quentin Larue
Wetsuit
Isolde Carver
Net Mail Ned
Roderick Fenn
Waterline
Melisande Cho
Busy Signal
Hollis Braddock
Current Events
Thomasina Reyes
Kayak Kay
Barnard Ogilvie
Frame Relay
Delia Montague
Skipping Stone
Garrick Ozturk
Call Waiting
Sunniva Holm
Brackish
Eustace Penworth
Bit Bucket
Perpetua Lyle
Mud Puppy
Crispian Doyle
Full Duplex
Rosabel Quaid
Wake Surfer
Leontyne Abbot
Tall Reeds
Ferris Oduya-Marsh
Hang Up Harriet
Octavian Reed
Ice Out
Guinevere Stott
Pin Setter
Marek Holloway-Dunn
Sleepy Sysop
Adeline Voskuijlen
Flotsam
Roscoe Pettibone
Jigsaw Jill
Henrietta Caldicott
Starlight Modem
Benno Rautio
Oarlock
Wilma Tenbrook
Anastasia Featherstonehaugh-Lee
""".strip().splitlines()


def all_days():
    days = []
    for month, count in enumerate(MONTH_DAYS, start=1):
        for day in range(1, count + 1):
            days.append("%02d-%02d" % (month, day))
    return days


def build_records():
    days = all_days()
    assert len(days) == 366
    dates = days + TWIN_DAYS
    total = len(dates)

    names = [n.strip() for n in NAMES]
    if len(names) != total:
        sys.exit("need %d names, have %d" % (total, len(names)))
    if len(set(names)) != total:
        dup = sorted({n for n in names if names.count(n) > 1})
        sys.exit("duplicate names: %s" % ", ".join(dup))
    for n in names:
        if not n or len(n) > NAME_LEN or not n.isascii() or not n.isprintable():
            sys.exit("bad name: %r" % n)

    # Fixed "shuffle": record j gets date number (j*STEP + OFFSET) mod total.
    # STEP is coprime with total, so this is a permutation of all dates.
    step, offset = 157, 41
    records = []
    for j, name in enumerate(names):
        date = dates[(j * step + offset) % total]
        rec = name.ljust(NAME_LEN).encode("ascii") + date.encode("ascii")
        assert len(rec) == RECORD_LEN
        records.append(rec)
    return records


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    out = os.path.join(here, "host", "data", "bday.usr")
    if len(sys.argv) > 1:
        out = sys.argv[1]
    records = build_records()
    with open(out, "wb") as f:
        f.write(b"".join(records))
    print("wrote %d records (%d bytes) to %s"
          % (len(records), len(records) * RECORD_LEN, out))


if __name__ == "__main__":
    main()
