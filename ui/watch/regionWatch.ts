// The region side of a console's watch: how far each group of regions is from its reference in a
// tick's crops, and the group detectors stepped on those differences. The functions are pure; a
// RegionGroupWatch keeps one console's references and detectors between ticks.
import type { Grids } from './captureGrabber';
import {
  maxDifference,
  pictureDifference,
  regionsByCountsFor,
  stepRegionDetector,
  type DetectorState,
  type MatchingRules,
} from './regionMatching';
import { decodeReference, type WatchRegion } from '../hunts/watchSettings';

/** The regions that count for one thing (a tally's form, or the hunt: null), and their difference now. */
export interface RegionGroup {
  key: number | null;
  difference: number;
}

export type GroupDetectors = Map<number | null, DetectorState>;

/** The references of the enabled regions whose reference decodes, by region id. */
export function referencesOf(regions: readonly WatchRegion[]): Map<string, Uint8Array> {
  const references = new Map<string, Uint8Array>();
  for (const region of regions) {
    if (!region.enabled) continue;
    const bytes = decodeReference(region.reference);
    if (bytes) references.set(region.id, bytes);
  }
  return references;
}

/** A region's crop set beside its reference. */
export type CompareRegion = (regionId: string, crop: Uint8Array, reference: Uint8Array) => number;

const compareCrop: CompareRegion = (_, crop, reference) => pictureDifference(crop, reference);

/** Each group's difference: its farthest region's, a region without a crop being as far as can be. */
export function groupDifferences(
  regions: readonly WatchRegion[],
  references: ReadonlyMap<string, Uint8Array>,
  grids: Grids | null,
  compare: CompareRegion = compareCrop,
): RegionGroup[] {
  const groups: RegionGroup[] = [];
  for (const [countsFor, members] of regionsByCountsFor(regions)) {
    const differences: number[] = [];
    for (const region of members) {
      const reference = references.get(region.id);
      if (!reference) continue;
      const crop = grids?.get(region.id);
      differences.push(crop ? compare(region.id, crop, reference) : 1);
    }
    const max = maxDifference(differences);
    if (max !== null) groups.push({ key: countsFor, difference: max });
  }
  return groups;
}

/** The latest count over a console's group detectors, or null. */
export function latestCount(detectors: ReadonlyMap<number | null, DetectorState>): number | null {
  let latest: number | null = null;
  for (const state of detectors.values()) {
    if (state.lastCount !== null && (latest === null || state.lastCount > latest)) latest = state.lastCount;
  }
  return latest;
}

/**
 * The group detectors after a tick, and the group that counted: the closest of those that did.
 * The first tick after a reset only notes which groups are showing, and counts nothing.
 */
export function stepGroups(
  known: ReadonlyMap<number | null, DetectorState> | undefined,
  groups: readonly RegionGroup[],
  now: number,
  rules: MatchingRules,
): { states: GroupDetectors; counted: RegionGroup | null } {
  const states: GroupDetectors = new Map();
  let counted: RegionGroup | null = null;
  if (!known) {
    for (const g of groups)
      states.set(g.key, { showing: g.difference <= rules.threshold, lastCount: null, goneSince: null });
    return { states, counted };
  }
  const shared = latestCount(known);
  for (const g of groups) {
    const before = known.get(g.key);
    const state: DetectorState = {
      goneSince: before?.goneSince ?? null,
      showing: before ? before.showing : g.difference <= rules.threshold,
      lastCount: shared,
    };
    const step = stepRegionDetector(state, g.difference, now, rules);
    states.set(g.key, { ...step.state, lastCount: shared });
    if (step.counted && (!counted || g.difference < counted.difference)) counted = g;
  }
  return { states, counted };
}

/** The closest tally group that shows now, or null. */
export function closestTally(groups: readonly RegionGroup[], threshold: number): RegionGroup | null {
  let closest: RegionGroup | null = null;
  for (const g of groups) {
    if (g.key !== null && g.difference <= threshold && (!closest || g.difference < closest.difference)) closest = g;
  }
  return closest;
}

/** The region side of one console's watch: the references of its enabled regions and its group detectors. */
export class RegionGroupWatch {
  readonly references: Map<string, Uint8Array>;
  /** The group detectors; none until the first look after a reset. */
  detectors: GroupDetectors | undefined = undefined;
  /**
   * Each region's last crop and its difference: a crop handed again (a window's kept frame,
   * frameShare.ts) is not compared again.
   */
  private readonly compared = new Map<string, { crop: Uint8Array; difference: number }>();
  private readonly compare: CompareRegion = (regionId, crop, reference) => {
    const last = this.compared.get(regionId);
    if (last?.crop === crop) return last.difference;
    const difference = pictureDifference(crop, reference);
    this.compared.set(regionId, { crop, difference });
    return difference;
  };

  constructor(regions: readonly WatchRegion[]) {
    this.references = referencesOf(regions);
  }

  /** Whether some enabled region has a reference to compare with. */
  get hasReferences(): boolean {
    return this.references.size > 0;
  }

  /** Each group's difference in a tick's crops. */
  groups(regions: readonly WatchRegion[], grids: Grids | null): RegionGroup[] {
    return groupDifferences(regions, this.references, grids, this.compare);
  }

  /** The detectors stepped on a tick's groups, and the group that counted; the caller keeps the detectors. */
  step(groups: readonly RegionGroup[], now: number, rules: MatchingRules) {
    return stepGroups(this.detectors, groups, now, rules);
  }

  /** Starts the detection again: the next look only notes which groups are showing. */
  reset(): void {
    this.detectors = undefined;
  }
}
