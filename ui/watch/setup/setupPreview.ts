// The watch setup's live preview: a picture of the chosen source every 300 ms, and how far each
// of the watch's regions is from its reference on it.
import { useEffect, useRef } from 'react';
import { sharedClock, type Cancel } from '../../base/sharedClock';
import { grabPicture, type Picture, type PictureSource } from '../capture/captureClient';
import { isPictureData } from './BoxEditor';
import { cropPicture } from '../capture/pictures';
import { pictureDifference } from '../regions/regionMatching';
import { watchSetupTexts as texts } from './setupTexts';
import { decodeReference, type WatchRegion } from '../../model/watchSettings';

export const previewPauseMs = 300;

export interface PreviewSink {
  picture: (picture: Picture) => void;
  differences: (differences: Record<string, number>) => void;
  problem: (problem: string | null) => void;
}

/** What restarts the loop when the watch's regions change: their ids, boxes and references. */
const regionsKey = (regions: readonly WatchRegion[]) => JSON.stringify(regions.map((r) => [r.id, r.box, r.reference]));

/**
 * Runs the preview while a source is chosen and `on`; restarts when the source or the regions
 * change and stops when the caller goes. Answers that arrive after a restart are dropped.
 */
export function usePreviewLoop(
  chosen: PictureSource | null,
  on: boolean,
  regions: readonly WatchRegion[],
  sink: PreviewSink,
): void {
  const tell = useRef(sink);
  tell.current = sink;
  const latestRegions = useRef(regions);
  latestRegions.current = regions;
  const kind = chosen?.kind ?? null;
  const source = chosen?.source ?? null;
  const label = chosen?.label ?? null;
  const watch = chosen?.watch;
  const key = regionsKey(regions);

  useEffect(() => {
    if (kind === null || source === null || !on) return;
    let stopped = false;
    let stopTimer: Cancel = () => {};
    const references = latestRegions.current.flatMap((r) => {
      const reference = decodeReference(r.reference);
      return reference ? [{ id: r.id, box: r.box, reference }] : [];
    });
    const step = async () => {
      try {
        const picture = await grabPicture({ kind, source, label, ...(watch !== undefined ? { watch } : {}) });
        if (stopped) return;
        if (!isPictureData(picture)) throw new Error('not a picture');
        tell.current.picture(picture);
        tell.current.problem(null);
        const differences: Record<string, number> = {};
        for (const r of references)
          differences[r.id] = pictureDifference(await cropPicture(picture, r.box), r.reference);
        if (!stopped) tell.current.differences(differences);
      } catch {
        if (!stopped) tell.current.problem(kind === 'screen' ? texts.noScreenPicture : texts.noObsPicture);
      }
      if (!stopped) stopTimer = sharedClock.after(previewPauseMs, () => void step());
    };
    void step();
    return () => {
      stopped = true;
      stopTimer();
    };
  }, [kind, source, label, watch, on, key]);
}
