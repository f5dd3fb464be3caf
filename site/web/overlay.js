// The overlay page: draws the hunts an overlay follows and refreshes them every few seconds.
// With ?preview=1 inside the app's preview frame it also takes unsaved settings from its parent
// ("velmora-overlay-preview") and tells the parent the size it needs ("velmora-overlay-size").
(() => {
  'use strict';

  const REFRESH_MS = 3000;
  const SIZES = { row: [640, 200], flipped: [640, 200], card: [360, 440], sprite: [320, 320], count: [480, 160] };
  const DESIGNS = ['classic', 'badge', 'fire', 'water', 'grass', 'electric', 'psychic', 'ghost', 'handheld', 'textbox'];
  const UUID = /^[0-9a-f]{8}-[0-9a-f]{4}-[1-8][0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/i;
  const SPRITES = '/storage/v1/object/public/sprites/pokemon/';

  const root = document.getElementById('overlay');
  const token = decodeURIComponent(location.pathname.split('/')[2] || '');
  const inFrame = window.parent !== window;
  const preview = new URLSearchParams(location.search).get('preview') === '1' && inFrame;

  let stored = null; // settings saved on the website
  let unsaved = null; // settings from the preview's parent
  let hunts = [];
  let gone = false;
  let parentOrigin = null;
  let request = 0;

  // The rules the app reads settings by; the name is not drawn, so it is not checked.
  function readSettings(v) {
    if (!v || typeof v !== 'object' || Array.isArray(v)) return null;
    if (!Object.prototype.hasOwnProperty.call(SIZES, v.layout)) return null;
    const ids = [];
    if (Array.isArray(v.huntIds)) {
      for (const id of v.huntIds) {
        if (typeof id === 'string' && UUID.test(id) && !ids.includes(id.toLowerCase()) && ids.length < 4) {
          ids.push(id.toLowerCase());
        }
      }
    }
    const color = typeof v.color === 'string' && /^#[0-9a-f]{6}$/i.test(v.color) ? v.color.toLowerCase() : null;
    return {
      follow: v.follow === 'hunts' ? 'hunts' : 'latest',
      huntIds: ids,
      arrange: v.arrange === 'row' ? 'row' : 'column',
      layout: v.layout,
      design: DESIGNS.includes(v.design) ? v.design : 'classic',
      color,
      spriteShiny: v.spriteShiny !== false,
      showSprite: v.showSprite === true,
      showName: v.showName === true,
      showOdds: v.showOdds === true,
      showChance: v.showChance === true,
      showOthers: v.showOthers === true,
    };
  }

  function grouped(n) {
    return Math.round(n).toLocaleString('en-GB');
  }

  // Joined by no-break spaces: a line never breaks inside the odds.
  function odds(d) {
    return '1\u00a0in\u00a0' + grouped(Math.max(1, Math.round(d)));
  }

  function percent(fraction) {
    const digits = fraction < 0.1 ? 2 : 1;
    return (fraction * 100).toLocaleString('en-GB', { maximumFractionDigits: digits }) + '%';
  }

  function chance(d, n) {
    if (!(d >= 1) || !(n >= 0)) return 0;
    return 1 - Math.pow(1 - 1 / d, n);
  }

  function el(tag, className, text) {
    const node = document.createElement(tag);
    if (className) node.className = className;
    if (text !== undefined) node.textContent = text;
    return node;
  }

  function sprite(settings, hunt) {
    const img = el('img', 'sprite');
    img.alt = '';
    img.draggable = false;
    img.src = SPRITES + (settings.spriteShiny ? 'shiny/' : '') + String(Math.trunc(hunt.pokemonId)) + '.png';
    img.addEventListener('error', () => img.remove());
    return img;
  }

  // One hunt takes exactly its layout's size; the card is drawn inside it with a margin, so cards
  // side by side or stacked never touch and the overlay stays as large as its sizes say.
  function slot(settings, hunt) {
    const [w, h] = SIZES[settings.layout];
    const place = el('div', 'slot');
    place.style.setProperty('width', w + 'px');
    place.style.setProperty('height', h + 'px');
    place.append(card(settings, hunt));
    return place;
  }

  function card(settings, hunt) {
    const node = el('div', 'hunt');
    if (!hunt) {
      node.classList.add('empty');
      node.append(el('div', 'idle', 'No hunt on the go'));
      return node;
    }
    const showSprite = settings.layout === 'sprite' || (settings.showSprite && settings.layout !== 'count');
    if (showSprite) node.append(sprite(settings, hunt));
    if (settings.layout === 'sprite') return node;
    const info = el('div', 'info');
    if (settings.showName && settings.layout !== 'count') info.append(el('div', 'name', hunt.formName));
    info.append(el('div', 'count', grouped(hunt.count)));
    if (settings.layout !== 'count') {
      const parts = [];
      if (settings.showOdds) parts.push(odds(hunt.odds));
      if (settings.showChance) parts.push(percent(chance(hunt.odds, hunt.count)) + ' so far');
      if (parts.length) info.append(el('div', 'meta', parts.join(' · ')));
      if (settings.showOthers && hunt.tallies.length) info.append(others(hunt.tallies));
    }
    node.append(info);
    return node;
  }

  // The other Pokémon tracked, on one line: a long name is cut (with an ellipsis), a count never.
  function others(tallies) {
    const line = el('div', 'others');
    for (const t of tallies) {
      const tally = el('span', 'tally');
      tally.append(el('span', 'tally-name', t.formName), el('span', 'tally-count', grouped(t.count)));
      line.append(tally);
    }
    return line;
  }

  function render() {
    const settings = unsaved || stored;
    root.replaceChildren();
    if (gone || !settings) {
      report();
      return;
    }
    root.className = ['overlay', 'arrange-' + settings.arrange, 'layout-' + settings.layout,
      'design-' + settings.design].join(' ');
    root.style.setProperty('--badge', settings.color || '#f2c230');
    const shown = hunts.length ? hunts : [null];
    for (const hunt of shown) root.append(slot(settings, hunt));
    fitCounts();
    fitOthers();
    report();
  }

  // A count too wide for its card (up to 10,000,000 in the narrow ones) is drawn smaller until it
  // fits, rather than run past the card's edges. Sizes are the layout's, unchanged by the
  // preview's scaling.
  function fitCounts() {
    for (const count of root.querySelectorAll('.count')) {
      let size = parseFloat(getComputedStyle(count).fontSize);
      for (let tries = 0; tries < 40 && count.scrollWidth > count.clientWidth + 0.5 && size > 8; tries++) {
        size = Math.max(8, Math.min(size - 1, Math.floor((size * count.clientWidth) / count.scrollWidth)));
        count.style.setProperty('font-size', size + 'px');
      }
    }
  }

  const overflows = (line) => line.scrollWidth > line.clientWidth + 0.5;

  // The names of the other Pokémon give way first, down to their first letters; when the counts
  // still do not fit, the line is drawn smaller, and as a last resort the tallies at its end give
  // way, whole, to how many more there are ("+2"). A count shown is always shown whole.
  function fitOthers() {
    for (const line of root.querySelectorAll('.others')) {
      let size = parseFloat(getComputedStyle(line).fontSize);
      for (let tries = 0; tries < 20 && overflows(line) && size > 10; tries++) {
        size = Math.max(10, size - 1);
        line.style.setProperty('font-size', size + 'px');
      }
      const tallies = [...line.querySelectorAll('.tally')];
      if (!overflows(line) || tallies.length < 2) continue;
      const more = el('span', 'tally-more');
      line.append(more);
      for (let hidden = 1; hidden < tallies.length; hidden++) {
        tallies[tallies.length - hidden].remove();
        more.textContent = '+' + hidden;
        if (!overflows(line)) break;
      }
    }
  }

  // In the preview the overlay is drawn small enough to be seen whole in the frame; the size it
  // needs, which goes to OBS, is its own. Outside the preview it is always drawn at its own size.
  function fit() {
    root.style.removeProperty('transform');
    const box = root.getBoundingClientRect();
    if (!preview || box.width <= 0 || box.height <= 0) return box;
    const scale = Math.min(1, window.innerWidth / box.width, window.innerHeight / box.height);
    if (scale < 1) root.style.setProperty('transform', 'scale(' + scale + ')');
    return box;
  }

  function report() {
    const box = fit();
    if (!preview || !parentOrigin) return;
    window.parent.postMessage({ type: 'velmora-overlay-size', width: box.width, height: box.height }, parentOrigin);
  }

  async function refresh() {
    const mine = ++request;
    const query = new URLSearchParams();
    if (unsaved) {
      query.set('follow', unsaved.follow);
      query.set('hunts', unsaved.huntIds.join(','));
    }
    try {
      const answer = await fetch('/overlay/' + encodeURIComponent(token) + '/state?' + query, { cache: 'no-store' });
      if (mine !== request) return;
      if (answer.status === 404) {
        gone = true;
        render();
        return;
      }
      if (!answer.ok) return;
      const body = await answer.json();
      if (mine !== request || !body || !body.data) return;
      stored = readSettings(body.data.settings) || stored;
      hunts = Array.isArray(body.data.hunts) ? body.data.hunts : [];
      gone = false;
      render();
    } catch (e) {
      // The next refresh tries again.
    }
  }

  window.addEventListener('message', (event) => {
    if (!preview || event.source !== window.parent) return;
    const data = event.data;
    if (!data || data.type !== 'velmora-overlay-preview') return;
    const settings = readSettings(data.settings);
    if (!settings) return;
    // Answer the parent only; a custom-scheme origin that serialises as "null" cannot be named.
    parentOrigin = event.origin && event.origin !== 'null' ? event.origin : '*';
    unsaved = settings;
    render();
    refresh();
  });
  window.addEventListener('resize', report);

  refresh();
  setInterval(refresh, REFRESH_MS);
})();
