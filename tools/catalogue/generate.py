#!/usr/bin/env python3
"""Builds the public game catalogue of the stand-in website and the species table of the web layer.

Reads the PokéAPI CSV data set (species, forms, encounters, regional dexes) and the hand-written
facts beside this script (games.json, shiny_methods.json), checks the species and form facts the
app relies on, and writes:

  site/data/catalogue.json     every catalogue table, as the site imports it into its database
  ui/watch/data/species.json   species names, form -> species and species -> default form

Both come from the same run, so the site's catalogue and the app's species table always agree.

It also reports every method gap: a shiny method listed for a game that applies to an encounter
method the game never offers for any form, so its odds line is never shown. Eggs need no rows: a
game with breeding offers them to every breedable form it has. A gap that is known and harmless is
listed in EXPLAINED_GAPS with its reason.

Usage: tools/catalogue/generate.py [--data ../shared/data/pokeapi] [--check]
  --check  writes nothing; fails when the committed outputs differ from a fresh run, or while a
           method gap is unexplained or an explained gap no longer occurs (exit code 77 when the
           data set is not there).
"""

import argparse
import csv
import json
import os
import sys
from collections import defaultdict

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.normpath(os.path.join(HERE, "..", ".."))
CATALOGUE_OUT = os.path.join(ROOT, "site", "data", "catalogue.json")
SPECIES_OUT = os.path.join(ROOT, "ui", "watch", "data", "species.json")
ENGLISH = "9"
SPECIES_COUNT = 1025

ENCOUNTER_METHODS = ["wild", "static", "gift", "raid", "outbreak", "egg", "evolution", "trade",
                     "event_distribution", "research", "transfer"]
# The encounter methods the app prices with odds lines; the others never show one.
ODDS_ENCOUNTERS = {"wild", "static", "gift", "raid", "outbreak", "egg", "research"}
SHINY_STATUSES = {"available", "boosted"}

# Method gaps that are known and harmless: (game slug, method key in shiny_methods.json, encounter
# method) -> why the line is never shown there.
EXPLAINED_GAPS = {
    # The Shiny Charm is shared with the games that have eggs; Let's Go has no breeding, and the
    # charm still boosts its wild and static encounters.
    ("lets-go-pikachu-lets-go-eevee", "shiny-charm", "egg"): "Let's Go has no breeding",
}

# Encounter methods of the data set, by identifier, mapped to the app's encounter methods.
STATIC_HOW = {"static", "pokeflute", "squirt-bottle", "wailmer-pail", "devon-scope", "island-scan"}
GIFT_HOW = {"gift", "gift-egg"}
TRADE_HOW = {"npc-trade"}
RAID_HOW = {"max-raid", "dynamax-adventure"}
EVENT_HOW = {"colosseum-bonus-disc-us", "colosseum-bonus-disc-jpn", "pokemon-channel-pal", "pokemon-ranger",
             "pokemon-battle-revolution", "new-york-pokecenter-wish-eggs"}
SKIPPED_HOW = {"snag", "snag-rematch", "pokespot"}

REGIONS = {"1": "Kanto", "2": "Johto", "3": "Hoenn", "4": "Sinnoh", "5": "Unova", "6": "Kalos",
           "7": "Alola", "8": "Galar", "9": "Hisui", "10": "Paldea"}
NO_EGGS, DITTO_GROUP = "15", "13"
ENCOUNTERS_URL = "https://pokeapi.co/api/v2/pokemon/{}/encounters"
SPECIES_URL = "https://pokeapi.co/api/v2/pokemon-species/{}"


def read_csv(data, name):
    with open(os.path.join(data, name), newline="", encoding="utf-8") as f:
        return list(csv.DictReader(f))


def read_json(name):
    with open(os.path.join(HERE, name), encoding="utf-8") as f:
        return json.load(f)


def title(identifier):
    return " ".join(w.capitalize() for w in identifier.split("-") if w)


def method_of(how):
    if how in SKIPPED_HOW:
        return None
    if how in STATIC_HOW:
        return "static"
    if how in GIFT_HOW:
        return "gift"
    if how in TRADE_HOW:
        return "trade"
    if how in RAID_HOW:
        return "raid"
    if how in EVENT_HOW:
        return "event_distribution"
    return "wild"


class Dataset:
    def __init__(self, data):
        self.species = read_csv(data, "pokemon_species.csv")
        self.pokemon = {r["id"]: r for r in read_csv(data, "pokemon.csv")}
        self.forms = read_csv(data, "pokemon_forms.csv")
        self.species_names = {r["pokemon_species_id"]: r["name"]
                              for r in read_csv(data, "pokemon_species_names.csv")
                              if r["local_language_id"] == ENGLISH}
        self.form_names = {r["pokemon_form_id"]: (r["form_name"], r["pokemon_name"])
                           for r in read_csv(data, "pokemon_form_names.csv")
                           if r["local_language_id"] == ENGLISH}
        self.egg_groups = defaultdict(set)
        for r in read_csv(data, "pokemon_egg_groups.csv"):
            self.egg_groups[r["species_id"]].add(r["egg_group_id"])
        self.version_groups = {r["identifier"]: r for r in read_csv(data, "version_groups.csv")}
        self.versions = read_csv(data, "versions.csv")
        self.version_ids = {v["id"]: v["identifier"] for v in self.versions}
        self.enc_methods = {r["id"]: r for r in read_csv(data, "encounter_methods.csv")}
        self.slots = {r["id"]: r for r in read_csv(data, "encounter_slots.csv")}
        self.encounters = read_csv(data, "encounters.csv")
        self.areas = {r["id"]: r for r in read_csv(data, "location_areas.csv")}
        self.locations = {r["id"]: r for r in read_csv(data, "locations.csv")}
        self.location_names = {r["location_id"]: r["name"] for r in read_csv(data, "location_names.csv")
                               if r["local_language_id"] == ENGLISH}
        self.pokedexes = {r["id"]: r for r in read_csv(data, "pokedexes.csv")}
        self.dex_groups = read_csv(data, "pokedex_version_groups.csv")
        self.dex_numbers = read_csv(data, "pokemon_dex_numbers.csv")


def build_species(ds):
    """Species rows and the English names, in national dex order."""
    rows, names = [], []
    babies = {s["id"] for s in ds.species if s["is_baby"] == "1"}
    for s in sorted(ds.species, key=lambda r: int(r["id"])):
        sid = int(s["id"])
        groups = ds.egg_groups[s["id"]]
        breedable = bool(groups) and NO_EGGS not in groups and DITTO_GROUP not in groups
        breedable = breedable or s["id"] in babies
        rows.append([sid, s["identifier"], breedable])
        names.append({"speciesId": sid, "name": ds.species_names[s["id"]]})
    return rows, names


def form_name(ds, form, species_id, is_species_default):
    species_name = ds.species_names[str(species_id)]
    if is_species_default:
        return species_name
    own, full = ds.form_names.get(form["id"], ("", ""))
    if full:
        return full
    label = own or title(form["form_identifier"])
    return f"{species_name} ({label})" if label else species_name


def build_forms(ds):
    """Form rows [id, name, slug, is_default, pokemon_id, species_id, sort_order, is_battle_only]."""
    by_species = defaultdict(list)
    for f in ds.forms:
        species_id = int(ds.pokemon[f["pokemon_id"]]["species_id"])
        by_species[species_id].append(f)
    rows, default_form = [], {}
    for species_id in sorted(by_species):
        forms = by_species[species_id]
        default_pokemon = next(p for p in ds.pokemon.values()
                               if p["species_id"] == str(species_id) and p["is_default"] == "1")
        default = next(f for f in forms if f["pokemon_id"] == default_pokemon["id"] and f["is_default"] == "1")
        default_form[species_id] = int(default["id"])
        ordered = sorted(forms, key=lambda f: (f is not default, int(f["order"]), int(f["id"])))
        for position, f in enumerate(ordered, start=1):
            is_default = f is default
            rows.append([int(f["id"]), form_name(ds, f, species_id, is_default), f["identifier"], is_default,
                         int(f["pokemon_id"]), species_id, position, f["is_battle_only"] == "1"])
    rows.sort(key=lambda r: r[0])
    return rows, default_form


def build_games(ds, facts):
    """Game rows and a map from version id to game id."""
    slug_to_id, rows, version_game = {}, [], {}
    for g in facts["games"]:
        vg = ds.version_groups[g["slug"]]
        slug_to_id[g["slug"]] = int(vg["id"])
    for g in facts["games"]:
        vg = ds.version_groups[g["slug"]]
        versions = [v["identifier"] for v in ds.versions if v["version_group_id"] == vg["id"]]
        for v in ds.versions:
            if v["version_group_id"] == vg["id"]:
                version_game[v["id"]] = int(vg["id"])
        parent = slug_to_id[g["parent"]] if g.get("parent") else None
        rows.append([int(vg["id"]), g["slug"], g["name"], g["platform"], "released", versions, parent,
                     g["release_date"], g["base_shiny_odds"], g["has_breeding"]])
    rows.sort(key=lambda r: r[0])
    return rows, slug_to_id, version_game


def build_methods(games_by_slug, slug_to_id, methods_doc):
    rows = []
    for game_slug, keys in methods_doc["games"].items():
        game_id = slug_to_id[game_slug]
        for key in keys:
            m = methods_doc["methods"][key]
            rows.append([game_id, m["slug"], m["name"], m["odds_formula"], m["applies_to"], m["is_modifier"],
                         m["stacks_with"], m["location_match"], m["how_match"], m["scope_note"], m["note"],
                         m["source_url"], methods_doc["verified_at"]])
    out = []
    for i, r in enumerate(rows, start=1):
        # [id, game_id, slug, name, odds_formula, applies_to, is_modifier, stacks_with, location_match,
        #  how_match, scope_note, note, source_url, verified_at, sort_order]
        out.append([i] + r + [i])
    return out


def pokemon_default_forms(ds):
    return {f["pokemon_id"]: int(f["id"]) for f in ds.forms if f["is_default"] == "1"}


def location_of(ds, area_id):
    area = ds.areas[area_id]
    loc = ds.locations[area["location_id"]]
    name = ds.location_names.get(loc["id"]) or title(loc["identifier"])
    area_name = area["identifier"] or None
    return loc["id"], name, REGIONS.get(loc["region_id"]), area_name


class Availability:
    """Availability rows keyed by (form, game, method, location)."""

    def __init__(self):
        self.rows = {}

    def add(self, key, values):
        row = self.rows.get(key)
        if row is None:
            self.rows[key] = values
            return
        for field in ("versions", "how", "areas", "regions"):
            row[field] |= values[field]


def encounter_rows(ds, version_game, games_meta, avail):
    poke_form = pokemon_default_forms(ds)
    for e in ds.encounters:
        game_id = version_game.get(e["version_id"])
        if game_id is None:
            continue
        slot = ds.slots[e["encounter_slot_id"]]
        how = ds.enc_methods[slot["encounter_method_id"]]["identifier"]
        method = method_of(how)
        if method is None:
            continue
        form_id = poke_form[e["pokemon_id"]]
        loc_id, loc_name, region, area = location_of(ds, e["location_area_id"])
        version = ds.version_ids[e["version_id"]]
        avail.add((form_id, game_id, method, loc_name), {
            "versions": {version}, "how": {how}, "areas": {area} if area else set(),
            "regions": {region} if region else set(), "kind": "encounter", "starter": False})


def dex_rows(ds, slug_to_id, default_form, species_info, avail):
    """Regional dex membership fills in games whose encounters the data set does not hold."""
    games_of_dex = defaultdict(set)
    known_ids = set(slug_to_id.values())
    for r in ds.dex_groups:
        dex = ds.pokedexes[r["pokedex_id"]]
        if dex["identifier"] == "national" or dex["is_main_series"] != "1":
            continue
        if int(r["version_group_id"]) in known_ids:
            games_of_dex[r["pokedex_id"]].add(int(r["version_group_id"]))
    present = {(fid, gid) for (fid, gid, _m, _l) in avail.rows}
    for r in ds.dex_numbers:
        for game_id in games_of_dex.get(r["pokedex_id"], ()):
            species_id = int(r["species_id"])
            form_id = default_form[species_id]
            if (form_id, game_id) in present:
                continue
            info = species_info[r["species_id"]]
            if info["is_legendary"] == "1" or info["is_mythical"] == "1":
                method = "static"
            elif info["evolves_from_species_id"] and species_info[info["evolves_from_species_id"]]["is_baby"] != "1":
                # A baby Pokémon hatches from an egg; the form it grows into is the one met in
                # the wild (Pikachu, not Pichu), so only later stages count as evolution-only.
                method = "evolution"
            else:
                method = "wild"
            avail.add((form_id, game_id, method, None), {
                "versions": set(), "how": set(), "areas": set(), "regions": set(),
                "kind": "regional-dex", "starter": False})


def outbreak_rows(facts, slug_to_id, species_info, form_species, avail):
    """Outbreak rows of the games in games.json's outbreaks: the data set holds no outbreak
    encounters, so an outbreak can hold every wild form of the game except legendary and mythical
    Pokémon and the species that never appear in one (leave_out)."""
    outbreaks = facts["outbreaks"]
    species_ids = {s["identifier"]: sid for sid, s in species_info.items()}
    for game_slug, rule in outbreaks["games"].items():
        game_id = slug_to_id[game_slug]
        unknown = [name for name in rule["leave_out"] if name not in species_ids]
        if unknown:
            raise SystemExit(f"outbreaks of {game_slug}: no species {', '.join(unknown)}")
        left_out = {species_ids[name] for name in rule["leave_out"]}
        wild = sorted({k[0] for k in avail.rows if k[1] == game_id and k[2] == "wild"})
        for form_id in wild:
            species = str(form_species[form_id])
            info = species_info[species]
            if info["is_legendary"] == "1" or info["is_mythical"] == "1" or species in left_out:
                continue
            avail.add((form_id, game_id, "outbreak", None), {
                "versions": set(), "how": set(), "areas": set(), "regions": set(),
                "kind": "outbreak-rule", "starter": False, "source": outbreaks["source_url"]})


def starter_rows(facts, slug_to_id, default_form, avail):
    for g in facts["games"]:
        game_id = slug_to_id[g["slug"]]
        for species_id in g["starters"]:
            form_id = default_form[species_id]
            gifts = [k for k in avail.rows if k[0] == form_id and k[1] == game_id and k[2] == "gift"]
            for k in list(avail.rows):
                if k[0] == form_id and k[1] == game_id and avail.rows[k]["kind"] == "regional-dex":
                    del avail.rows[k]
            if not gifts:
                avail.add((form_id, game_id, "gift", None), {
                    "versions": set(), "how": {"gift"}, "areas": set(), "regions": set(),
                    "kind": "starter", "starter": True})
            for k in gifts:
                avail.rows[k]["starter"] = True


def availability_table(ds, avail, games, how_order):
    game_versions = {g[0]: g[5] for g in games}
    game_odds = {g[0]: g[8] for g in games}
    sorted_keys = sorted(avail.rows, key=lambda k: (k[0], k[1], ENCOUNTER_METHODS.index(k[2]), k[3] or ""))
    out = []
    for i, key in enumerate(sorted_keys, start=1):
        form_id, game_id, method, location = key
        row = avail.rows[key]
        conditions = {}
        if row["how"]:
            conditions["how"] = sorted(row["how"], key=lambda h: how_order.get(h, 999))
        if row["starter"]:
            conditions["starter"] = True
        versions = game_versions[game_id]
        exclusive = None
        if row["versions"] and len(row["versions"]) < len(versions):
            exclusive = ",".join(v for v in versions if v in row["versions"])
        shiny = "available" if game_odds[game_id] else "unavailable"
        source = row.get("source") or (ENCOUNTERS_URL if row["kind"] == "encounter" else SPECIES_URL).format(form_id)
        # [id, form_id, game_id, method, location, conditions, version_exclusive, shiny_status, window_start,
        #  window_end, window_tz_mode, kind, source_url, verified_at, origin, reviewed_at, regions, areas, status]
        out.append([i, form_id, game_id, method, location, conditions, exclusive, shiny, None, None, None,
                    row["kind"], source, None, "pokeapi", None, sorted(row["regions"]), sorted(row["areas"]),
                    "published"])
    return out


def build_home_blocks(facts, slug_to_id, forms):
    slug_form = {f[2]: f[0] for f in forms}
    out = []
    for block in facts["home_blocks"]:
        for slug in block["forms"]:
            if slug in slug_form:
                out.append([slug_form[slug], slug_to_id[block["game"]], block["note"]])
    return sorted(out)


def build_routes(facts, slug_to_id):
    out, n = [], 0
    for route in facts["transfer_routes"]:
        for slug in route["from"]:
            n += 1
            out.append([n, slug_to_id[slug], "home", route["via"], None])
    return out


def coverage(availability, games):
    wild = defaultdict(int)
    for r in availability:
        if r[3] == "wild":
            wild[r[2]] += 1
    return [[g[0], wild.get(g[0], 0)] for g in games]


def method_gaps(methods_doc, games, availability):
    """(game slug, method key, encounter method) for every encounter method that a method listed
    for a game applies to and that no usable row of the game offers; eggs come with breeding."""
    offered = defaultdict(set)
    for r in availability:
        if r[7] in SHINY_STATUSES:
            offered[r[2]].add(r[3])
    game_of = {g[1]: g for g in games}
    gaps = []
    for game_slug, keys in methods_doc["games"].items():
        game = game_of[game_slug]
        for key in keys:
            for encounter in methods_doc["methods"][key]["applies_to"]:
                if encounter == "egg" and game[9]:
                    continue
                if encounter not in ODDS_ENCOUNTERS or encounter not in offered[game[0]]:
                    gaps.append((game_slug, key, encounter))
    return gaps


def gap_report(gaps, explained):
    """The report lines of the method gaps, and whether --check must fail on them."""
    lines, failed = [], False
    for gap in gaps:
        game, key, encounter = gap
        why = explained.get(gap)
        if why is None:
            failed = True
            lines.append(f"unexplained gap: {key} of {game} applies to {encounter}, which {game} never offers")
        else:
            lines.append(f"explained gap: {key} of {game}, {encounter}: {why}")
    for gap in explained:
        if gap not in gaps:
            failed = True
            lines.append("explained gap no longer occurs, remove it from EXPLAINED_GAPS: " + "/".join(gap))
    return lines, failed


def check_facts(names, forms, default_form):
    """The species and form facts the app's text matching depends on."""
    problems = []
    expect = {1: "Bulbasaur", 25: "Pikachu", 29: "Nidoran\u2640", 32: "Nidoran\u2642", 83: "Farfetch\u2019d",
              865: "Sirfetch\u2019d", 122: "Mr. Mime", 233: "Porygon2", 250: "Ho-Oh", 439: "Mime Jr.",
              669: "Flab\u00e9b\u00e9", 772: "Type: Null", 984: "Great Tusk", 1025: "Pecharunt"}
    if [n["speciesId"] for n in names] != list(range(1, SPECIES_COUNT + 1)):
        problems.append("species ids are not 1..1025 without a gap")
    by_id = {n["speciesId"]: n["name"] for n in names}
    for sid, name in expect.items():
        if by_id.get(sid) != name:
            problems.append(f"species {sid} is {by_id.get(sid)!r}, expected {name!r}")
    allowed = set("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz .:-2\u2019\u00e9\u2640\u2642")
    for n in names:
        if not 3 <= len(n["name"]) <= 12 or set(n["name"]) - allowed:
            problems.append(f"species name {n['name']!r} breaks the name rules")
    ids = [f[0] for f in forms]
    if len(forms) != 1579 or ids != list(range(1, 1026)) + list(range(10001, 10555)):
        problems.append(f"{len(forms)} forms, expected ids 1..1025 and 10001..10554")
    species_of = {f[0]: f[5] for f in forms}
    for fid in range(1, 1026):
        if species_of.get(fid) != fid:
            problems.append(f"form {fid} belongs to species {species_of.get(fid)}")
    if species_of.get(10001) != 201 or species_of.get(10554) != 678:
        problems.append("forms 10001 and 10554 must belong to species 201 and 678")
    counts = defaultdict(int)
    for f in forms:
        counts[f[5]] += 1
    if counts[869] != 64 or counts[201] != 28 or sum(1 for c in counts.values() if c > 1) != 249:
        problems.append("form counts per species differ from the known facts")
    for sid in range(1, SPECIES_COUNT + 1):
        want = 10132 if sid == 716 else sid
        if default_form.get(sid) != want:
            problems.append(f"default form of species {sid} is {default_form.get(sid)}, expected {want}")
    if sum(1 for f in forms if f[3]) != SPECIES_COUNT:
        problems.append("each species needs exactly one default form")
    if problems:
        raise SystemExit("catalogue facts do not hold:\n  " + "\n  ".join(problems[:40]))


def dump(value):
    return json.dumps(value, ensure_ascii=False, separators=(",", ":"))


def render_catalogue(tables):
    # One table per line keeps the committed file diffable and still compact.
    lines = ["{"]
    keys = list(tables)
    for i, key in enumerate(keys):
        value = tables[key]
        sep = "," if i < len(keys) - 1 else ""
        if isinstance(value, list):
            body = ",\n".join(dump(r) for r in value)
            lines.append(f"{dump(key)}:[\n{body}\n]{sep}")
        else:
            lines.append(f"{dump(key)}:{dump(value)}{sep}")
    lines.append("}")
    return "\n".join(lines) + "\n"


def render_species(names, forms, default_form):
    form_species = {str(f[0]): f[5] for f in forms}
    defaults = {str(sid): default_form[sid] for sid in sorted(default_form)}

    def pairs(mapping):
        return ",\n".join(f"  {dump(k)}: {v}" for k, v in mapping.items())

    entries = ",\n".join(f"  {dump(n)}" for n in names)
    return (f'{{\n "names": [\n{entries}\n ],\n "formSpecies": {{\n{pairs(form_species)}\n }},\n'
            f' "defaultForm": {{\n{pairs(defaults)}\n }}\n}}\n')


def generate(data):
    ds = Dataset(data)
    facts = read_json("games.json")
    methods_doc = read_json("shiny_methods.json")
    species, names = build_species(ds)
    forms, default_form = build_forms(ds)
    check_facts(names, forms, default_form)
    games, slug_to_id, version_game = build_games(ds, facts)
    methods = build_methods(games, slug_to_id, methods_doc)
    how_order = {m["identifier"]: int(m["order"]) for m in ds.enc_methods.values()}
    avail = Availability()
    encounter_rows(ds, version_game, games, avail)
    species_info = {s["id"]: s for s in ds.species}
    dex_rows(ds, slug_to_id, default_form, species_info, avail)
    starter_rows(facts, slug_to_id, default_form, avail)
    outbreak_rows(facts, slug_to_id, species_info, {f[0]: f[5] for f in forms}, avail)
    availability = availability_table(ds, avail, games, how_order)
    tables = {
        "format": 1,
        "species": species,
        "forms": forms,
        "games": games,
        "shiny_methods": methods,
        "transfer_routes": build_routes(facts, slug_to_id),
        "game_coverage": coverage(availability, games),
        "home_blocks": build_home_blocks(facts, slug_to_id, forms),
        "availability": availability,
    }
    gaps = method_gaps(methods_doc, games, availability)
    return render_catalogue(tables), render_species(names, forms, default_form), gaps


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--data", default=os.path.join(ROOT, "..", "shared", "data", "pokeapi"))
    parser.add_argument("--check", action="store_true")
    args = parser.parse_args()
    if not os.path.isdir(args.data):
        if args.check:
            print(f"no data set at {args.data}: nothing to compare")
            sys.exit(77)  # "skipped" for CTest
        sys.exit(f"no data set at {args.data} (pass --data)")
    catalogue, species, gaps = generate(args.data)
    outputs = [(CATALOGUE_OUT, catalogue), (SPECIES_OUT, species)]
    report, gaps_fail = gap_report(gaps, EXPLAINED_GAPS)
    for line in report:
        print(line, file=sys.stderr if gaps_fail else sys.stdout)
    if args.check:
        stale = [p for p, text in outputs if not os.path.exists(p) or open(p, encoding="utf-8").read() != text]
        if stale:
            sys.exit("out of date: " + ", ".join(os.path.relpath(p, ROOT) for p in stale))
        if gaps_fail:
            sys.exit("method gaps need mending or a reason in EXPLAINED_GAPS")
        print("catalogue outputs are up to date")
        return
    for path, text in outputs:
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "w", encoding="utf-8") as f:
            f.write(text)
        print(f"wrote {os.path.relpath(path, ROOT)} ({len(text.encode('utf-8'))} bytes)")
    if gaps_fail:
        sys.exit("method gaps need mending or a reason in EXPLAINED_GAPS")


if __name__ == "__main__":
    main()
