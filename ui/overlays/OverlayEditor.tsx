// The fields of the overlay being edited: its name, what it shows (the hunt counted last, or up to
// four chosen hunts and how they are arranged), its layout and design, the badge colour and the
// parts it shows. Every change goes to the screen's working copy; nothing is saved from here.
import { useId, type InputHTMLAttributes, type ReactNode } from 'react';
import { classNames, inputClass, labelClass, linkButtonClass } from '../base/styles';
import type { Hunt } from '../model/huntRecords';
import { tickHunt } from './overlayEditing';
import {
  overlayDesigns,
  overlayHuntLimit,
  overlayLayoutLabels,
  overlayLayouts,
  overlayNameMax,
  readOverlayColor,
  readOverlayDesign,
  type OverlayLayout,
  type OverlaySettings,
} from './overlayRecords';

export const editorTexts = {
  name: 'Name',
  shows: 'Shows',
  latest: 'The hunt you counted last',
  hunts: `These hunts (up to ${overlayHuntLimit})`,
  useSetup: 'Use my counting setup',
  noneOnTheGo: 'None of these hunts is on the go now.',
  arrangement: 'Arrangement',
  stacked: 'Stacked',
  sideBySide: 'Side by side',
  layout: 'Layout',
  design: 'Design',
  badgeColour: 'Badge colour',
} as const;

/** The badge colour shown while the overlay has none of its own. */
export const defaultBadgeColour = '#f2c230';

type Flag = 'showSprite' | 'spriteShiny' | 'showName' | 'showOdds' | 'showChance' | 'showOthers';

const flags: readonly (readonly [Flag, string])[] = [
  ['showSprite', 'Sprite'],
  ['spriteShiny', 'Shiny sprite'],
  ['showName', 'Name'],
  ['showOdds', 'Odds'],
  ['showChance', 'Chance so far'],
  ['showOthers', 'Other Pokémon tracked'],
];

export interface OverlayEditorProps {
  settings: OverlaySettings;
  onEdit: (change: Partial<OverlaySettings>) => void;
  /** The hunts the overlay can follow. */
  onTheGo: readonly Hunt[];
  /** The hunts the consoles count, those on the go; empty when there are none. */
  setup: readonly string[];
}

function Choice({
  children,
  className,
  ...input
}: { children: ReactNode; className?: string } & InputHTMLAttributes<HTMLInputElement>) {
  return (
    <label className={classNames('overlay-choice', className)}>
      <input {...input} />
      <span className="overlay-choice-text">{children}</span>
    </label>
  );
}

function HuntChoices({ settings, onEdit, onTheGo, setup }: OverlayEditorProps) {
  const arrangement = useId();
  const ids = settings.huntIds;
  const full = ids.length >= overlayHuntLimit;
  const noneOnTheGo = ids.length > 0 && !ids.some((id) => onTheGo.some((h) => h.id === id));
  return (
    <div className="overlay-hunts">
      {setup.length > 0 && (
        <button
          type="button"
          className={classNames(linkButtonClass, 'overlay-setup')}
          onClick={() => onEdit({ huntIds: [...setup] })}
        >
          {editorTexts.useSetup}
        </button>
      )}
      {onTheGo.map((hunt) => {
        const ticked = ids.includes(hunt.id);
        return (
          <Choice
            key={hunt.id}
            type="checkbox"
            className={!ticked && full ? 'is-dimmed' : undefined}
            checked={ticked}
            onChange={(e) => onEdit({ huntIds: tickHunt(ids, hunt.id, e.target.checked) })}
          >
            {hunt.label.formName} <span className="muted">· {hunt.label.gameName}</span>
          </Choice>
        );
      })}
      {noneOnTheGo && <p className="overlay-warning">{editorTexts.noneOnTheGo}</p>}
      {ids.length > 1 && (
        <div className="overlay-arrangement" role="radiogroup" aria-label={editorTexts.arrangement}>
          <Choice
            type="radio"
            name={arrangement}
            checked={settings.arrange === 'column'}
            onChange={() => onEdit({ arrange: 'column' })}
          >
            {editorTexts.stacked}
          </Choice>
          <Choice
            type="radio"
            name={arrangement}
            checked={settings.arrange === 'row'}
            onChange={() => onEdit({ arrange: 'row' })}
          >
            {editorTexts.sideBySide}
          </Choice>
        </div>
      )}
    </div>
  );
}

export function OverlayEditor(props: OverlayEditorProps) {
  const { settings, onEdit } = props;
  const follow = useId();
  const nameField = useId();
  return (
    <>
      <div className="overlay-field">
        <label className={labelClass} htmlFor={nameField}>
          {editorTexts.name}
        </label>
        <input
          id={nameField}
          className={inputClass}
          type="text"
          maxLength={overlayNameMax}
          autoComplete="off"
          spellCheck={false}
          value={settings.name}
          onChange={(e) => onEdit({ name: e.target.value })}
        />
      </div>

      <FollowChoice {...props} name={follow} />

      <LookChoices settings={settings} onEdit={onEdit} />

      {settings.design === 'badge' && (
        <label className="overlay-colour">
          <span className={labelClass}>{editorTexts.badgeColour}</span>
          <input
            type="color"
            value={settings.color ?? defaultBadgeColour}
            onChange={(e) => onEdit({ color: readOverlayColor(e.target.value) })}
          />
        </label>
      )}

      <div className="overlay-flags">
        {flags.map(([flag, label]) => (
          <Choice
            key={flag}
            type="checkbox"
            checked={settings[flag]}
            onChange={(e) => onEdit({ [flag]: e.target.checked })}
          >
            {label}
          </Choice>
        ))}
      </div>
    </>
  );
}

/** What the overlay shows: the latest hunt, or the hunts chosen. */
function FollowChoice(props: OverlayEditorProps & { name: string }) {
  const { settings, onEdit, name } = props;
  return (
    <fieldset className="overlay-shows">
      <legend className={labelClass}>{editorTexts.shows}</legend>
      <Choice
        type="radio"
        name={name}
        checked={settings.follow === 'latest'}
        onChange={() => onEdit({ follow: 'latest' })}
      >
        {editorTexts.latest}
      </Choice>
      <Choice
        type="radio"
        name={name}
        checked={settings.follow === 'hunts'}
        onChange={() => onEdit({ follow: 'hunts' })}
      >
        {editorTexts.hunts}
      </Choice>
      {settings.follow === 'hunts' && <HuntChoices {...props} />}
    </fieldset>
  );
}

/** The overlay's layout and design. */
function LookChoices({ settings, onEdit }: Pick<OverlayEditorProps, 'settings' | 'onEdit'>) {
  return (
    <div className="overlay-looks">
      <select
        className={inputClass}
        aria-label={editorTexts.layout}
        value={settings.layout}
        onChange={(e) => onEdit({ layout: e.target.value as OverlayLayout })}
      >
        {overlayLayouts.map((layout) => (
          <option key={layout} value={layout}>
            {overlayLayoutLabels[layout]}
          </option>
        ))}
      </select>
      <select
        className={inputClass}
        aria-label={editorTexts.design}
        value={settings.design}
        onChange={(e) => onEdit({ design: readOverlayDesign(e.target.value) })}
      >
        {overlayDesigns.map((design) => (
          <option key={design.key} value={design.key}>
            {design.label}
          </option>
        ))}
      </select>
    </div>
  );
}
