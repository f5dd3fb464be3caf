// Every sentence of the watch setup screen and its read-the-screen panel, in one place, so the
// screen, the panel and their tests spell them the same way.

export const watchSetupTexts = {
  back: '← Back',
  title: (consoleName: string) => `Auto · ${consoleName}`,
  steps: ['Pick what to watch', 'Show it encounters', 'Check the box'] as const,
  done: '✓',

  readyStart: 'Ready. Turn on ',
  readyAuto: 'Auto counting',
  readyCounter: ' on the counter',
  readyHotkey: (key: string) => `, or press ${key}`,
  readyEnd: (what: 'box' | 'boxes' | 'line') =>
    `, and it counts each time ${what === 'line' ? 'the line shows' : what === 'boxes' ? 'all its boxes match' : 'the box matches'}.`,

  watch: 'Watch',
  choose: 'Choose…',
  notFoundNow: ' (not found now)',
  savedWindow: 'Saved window',
  process: (pid: number) => `process ${pid}`,
  followedBy: (names: string) => `followed by ${names}`,
  thisConsole: 'this console',
  aConsole: 'another console',
  movesHere: (names: string) =>
    `${names} followed this window. It moves to this console, and ${names} follows no window until you choose one for it.`,
  obsGroup: 'OBS sources',
  screenGroup: 'Windows and displays',
  replaces: (name: string, boxes: number) =>
    `A box here replaces auto counting on ${name}${boxes > 1 ? ` (${boxes} boxes)` : ''}. The matching rules carry over.`,
  windowBefore: 'the window chosen before',
  noObsSources: 'No OBS sources: is OBS open and connected (Settings → Manage overlays → OBS connection)?',
  askCapture: 'Watch a window or the screen instead',
  // There is no Screen Recording setting on this system: a refusal means the X display could not
  // be opened, which no settings pane mends, so the note says what the user can do instead.
  captureRefused:
    "Velmora can't reach the X display, so it can't watch windows or displays. Log in to an X11 session and reopen the app, or watch the game through an OBS source.",

  drawShiny: 'Drag a box round where the Pokémon appears. Leave a little room round it.',
  drawBox: 'Drag a box round something that shows once per encounter, like the battle text box.',
  foundHint: 'This shows at every encounter you counted, and not in between. It will count each time it shows.',
  addHint: 'Add a box: let the app find it while you count three encounters, or freeze on one and draw it.',
  firstHint:
    'Let the app find what to watch while you count three encounters, or freeze on one and draw a box yourself.',

  findIntro: 'Count the next 3 encounters as you normally do, with your hotkey or ',
  findIntroEnd: '. They count as usual.',
  thatWasOne: 'That was one',
  marksLabel: (marks: number) => `${marks} of 3 counted`,
  marksShort: (marks: number) => `${marks} of 3`,
  working: 'Working it out…',
  cancel: 'Cancel',

  useThisBox: 'Use this box',
  tryAgain: 'Try again',
  drawItMyself: 'Draw it myself',
  findForMe: 'Find it for me',
  freezeAndDraw: 'Freeze and draw it myself',
  chooseHunt: 'Choose a hunt for this console first.',
  readTheScreen: 'Read the screen instead',
  teachThisGame: ' (teach it this game)',

  boxes: 'Boxes',
  watchBox: (name: string) => `Watch ${name}`,
  boxName: 'Box name',
  defaultBoxName: (n: number) => `Box ${n}`,
  matchesNow: 'Matches now',
  notMatchingNow: 'Not matching now',
  off: 'Off',
  redraw: 'Redraw',
  remove: 'Remove',
  countsFor: 'Counts for',
  huntedPokemon: 'The Pokémon hunted',
  notTracked: (formName: string) =>
    `That Pokémon isn't tracked in the hunt any more, so this box counts for ${formName}.`,
  theHunted: 'the hunted Pokémon',
  everyBoxOff: 'Every box is off: switch one on to count.',
  addBox: 'Add a box',
  allBoxes: 'It counts when every box switched on matches at once.',

  shinyTitle: '✦ Shiny alert',
  shinyLearning: (learned: number) => `Learning what normal looks like: ${learned} of 5 encounters.`,
  shinyWatching: 'Watching for a shiny.',
  shinyOn: 'On. It learns what normal looks like from the first 5 encounters it counts.',
  shinyLevelHints: {
    careful: 'Alerts on smaller differences. More false alarms, fewer missed shinies.',
    recommended: 'Right for most games. A false alarm costs a click; a missed shiny costs the hunt.',
    relaxed: 'Only alerts on big differences. For scenes that change a lot between encounters.',
  },
  shinyCovered:
    'An encounter box covers the Pokémon, so a shiny one might not be counted. Move that box off the Pokémon.',
  turnOff: 'Turn off',
  shinyOffStart: 'After each encounter it counts, it looks at where the Pokémon appears',
  shinyOffSummary: ' on its summary screen',
  shinyOffFromText: ' (the app finds it from the text, nothing to draw)',
  shinyOffEnd: '. Once it knows what normal looks like, it stops and tells you when one looks different.',
  setUpShiny: 'Set up shiny alert',

  stopAuto: 'Stop auto counting this input',
  howClose: 'How closely it matches now',
  wouldCount: 'Matches: this would count.',
  notMatching: 'Not matching.',
  matching: 'Matching',
  custom: 'Custom',
  presetHints: {
    loose: 'Counts looser matches and waits 2 s between counts. For pictures that vary a little each time.',
    recommended: 'Right for most games.',
    strict: "Only counts very close matches and waits 4 s. For when it counts things it shouldn't.",
    custom: 'Set by hand below.',
  },
  fineTune: 'Fine-tune',
  sensitivity: 'Sensitivity',
  sensitivityHint:
    'Further right counts looser matches. If it misses encounters, move it right; if it counts the wrong things, move it left.',
  waitBetween: 'Wait between',
  seconds: (ms: number) => `${ms / 1000} s`,

  noScreenPicture: 'No picture of that window or display. Is it open?',
  noObsPicture: "No picture from OBS. Is the source in a scene that's on air?",
  tooSmall: 'Draw a box round the part that shows the encounter.',
  shinyTooSmall: 'Draw a box round where the Pokémon appears.',
  unreadablePicture: "Couldn't read that picture. Freeze and try again.",
  finderFailed: "Couldn't work it out. Try again, or draw it yourself.",
} as const;

export const readScreenTexts = {
  title: 'Read the screen',
  nidoranWarning: "Reading the screen can't tell Nidoran♀ from Nidoran♂, so it won't count this hunt.",
  useBoxes: 'Use boxes instead',
  countsWhen: 'Counts when ',
  shows: ' shows',
  ruleEnd: { gift: ', once per reset.', reset: ': each time the game resets to its title screen.', wild: '.' },
  change: 'Change',
  teachAnother: 'Teach it another',
  autoTrack: (formName: string | null) =>
    `Track other Pokémon automatically (each gets its own tally; the hunt's count stays ${formName ?? 'the target'} only)`,
  chooseHunt: 'Choose a hunt for this console first.',
  pickLine: 'Pick the line that shows once per encounter:',
  taughtLines: 'Lines taught for this game:',
  tags: {
    recommended: 'Recommended',
    gift: 'Starters, gifts',
    reset: 'Each reset',
    taught: 'Taught',
    wild: 'Wild, static',
  },
  notLearned: (gameName: string) =>
    `The app hasn't learned ${gameName}'s screens yet. Teach it: count three encounters and it finds the line that shows each time.`,
  teachIt: 'Teach it',
  cancel: 'Cancel',
  readingNow: 'Reading now',
  gettingReady: 'Getting ready to read the screen… (the first time can take a minute)',
  noText: 'No text on screen.',
  couldNotRead: "Couldn't read the screen.",
  wouldCountSpecies: (name: string) => `Matches: this would count (${name}).`,
  wouldCount: 'Matches: this would count.',
  notShowing: 'Not showing now.',

  teachIntroEnd:
    '. They count as usual. The app reads the screen meanwhile and works out which line shows once each time.',
  nothingShowed: 'Nothing showed once per encounter. Try again, counting each one as it appears, or use a box instead.',
  pickOffer: 'These showed once at each encounter you counted. Pick the one that announces it:',
  read: (names: string) => `Read: ${names}`,
  tryAgain: 'Try again',
  useABox: 'Use a box instead',
} as const;
