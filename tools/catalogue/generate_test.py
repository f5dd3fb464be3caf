#!/usr/bin/env python3
"""The catalogue generator's outbreak rule and its report of method gaps, on small fixtures."""

import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import generate  # noqa: E402


def game(game_id, slug, breeding):
    # [id, slug, name, platform, status, versions, parent, release_date, base_shiny_odds, has_breeding]
    return [game_id, slug, slug, "Test", "released", [], None, "2030-01-01", 4096, breeding]


def row(game_id, method, status="available"):
    # only game_id (2), method (3) and shiny_status (7) matter to the gap report
    return [0, 1, game_id, method, None, {}, None, status]


def method(applies_to):
    return {"applies_to": applies_to}


class MethodGaps(unittest.TestCase):
    def test_a_listed_method_whose_encounter_method_the_game_never_offers_is_a_gap(self):
        doc = {
            "methods": {"outbreak": method(["outbreak"]), "charm": method(["wild", "egg", "outbreak"]),
                        "evolved": method(["evolution"]), "raid": method(["raid"])},
            "games": {"breeds": ["outbreak", "charm", "evolved", "raid"], "no-eggs": ["charm"]},
        }
        games = [game(1, "breeds", True), game(2, "no-eggs", False)]
        availability = [row(1, "wild"), row(1, "evolution"), row(1, "raid", "unavailable"),
                        row(2, "wild"), row(2, "outbreak")]
        self.assertEqual(generate.method_gaps(doc, games, availability), [
            ("breeds", "outbreak", "outbreak"),   # no outbreak row at all
            ("breeds", "charm", "outbreak"),      # a modifier's line is never boosted there either
            ("breeds", "evolved", "evolution"),   # evolution rows never carry odds lines
            ("breeds", "raid", "raid"),           # its only raid row has no shiny to find
            ("no-eggs", "charm", "egg"),          # eggs come with breeding, which this game lacks
        ])

    def test_check_fails_on_an_unexplained_gap_and_on_an_explanation_that_no_longer_applies(self):
        gap, other = ("g", "m", "outbreak"), ("g", "n", "egg")
        cases = [
            ([], {}, False),
            ([gap], {gap: "why"}, False),
            ([gap], {}, True),
            ([], {gap: "why"}, True),
            ([gap, other], {gap: "why"}, True),
        ]
        for gaps, explained, fails in cases:
            with self.subTest(gaps=gaps, explained=explained):
                lines, failed = generate.gap_report(gaps, explained)
                self.assertEqual(failed, fails, lines)
                self.assertEqual(len(lines), len(gaps) + sum(1 for g in explained if g not in gaps))


class OutbreakRows(unittest.TestCase):
    def test_every_wild_form_of_an_outbreak_game_but_legends_and_those_left_out(self):
        facts = {"outbreaks": {"source_url": "https://example.org/outbreaks", "games": {
            "sv": {"leave_out": ["tusk"]}}}}
        species = {
            "1": {"identifier": "pig", "is_legendary": "0", "is_mythical": "0"},
            "2": {"identifier": "tusk", "is_legendary": "0", "is_mythical": "0"},
            "3": {"identifier": "legend", "is_legendary": "1", "is_mythical": "0"},
            "4": {"identifier": "myth", "is_legendary": "0", "is_mythical": "1"},
            "5": {"identifier": "grown", "is_legendary": "0", "is_mythical": "0"},
        }
        form_species = {10: 1, 11: 1, 20: 2, 30: 3, 40: 4, 50: 5}
        avail = generate.Availability()
        empty = {"versions": set(), "how": set(), "areas": set(), "regions": set(), "kind": "regional-dex",
                 "starter": False}
        for form_id in (10, 11, 20, 30, 40):
            avail.add((form_id, 7, "wild", None), dict(empty))
        avail.add((50, 7, "evolution", None), dict(empty))
        avail.add((10, 8, "wild", None), dict(empty))  # another game, with no outbreaks
        generate.outbreak_rows(facts, {"sv": 7}, species, form_species, avail)
        outbreaks = sorted(k for k in avail.rows if k[2] == "outbreak")
        self.assertEqual(outbreaks, [(10, 7, "outbreak", None), (11, 7, "outbreak", None)])
        self.assertEqual(avail.rows[(10, 7, "outbreak", None)]["source"], "https://example.org/outbreaks")

    def test_an_unknown_species_to_leave_out_stops_the_run(self):
        facts = {"outbreaks": {"source_url": "x", "games": {"sv": {"leave_out": ["no-such-thing"]}}}}
        with self.assertRaises(SystemExit):
            generate.outbreak_rows(facts, {"sv": 7}, {}, {}, generate.Availability())


if __name__ == "__main__":
    unittest.main()
