// A small page that shows the bridge and the shell's events working, until the web root exists.
import { useEffect, useState } from 'react';
import { getCurrent, getVersion, listen, onOpenUrl, type UnlistenFn } from '../shell';

const watched = ['clock', 'screen-locked', 'quit-requested', 'tray-action', 'window-focus'];

export function ShellCheck() {
  const [version, setVersion] = useState('…');
  const [ticks, setTicks] = useState(0);
  const [events, setEvents] = useState<string[]>([]);
  const [links, setLinks] = useState<string[]>([]);

  useEffect(() => {
    const stops: Promise<UnlistenFn>[] = [];
    getVersion().then(setVersion, (e) => setVersion(String(e)));
    getCurrent().then((urls) => setLinks(urls ?? []), () => {});
    stops.push(onOpenUrl((urls) => setLinks((old) => [...old, ...urls])));
    for (const name of watched) {
      stops.push(
        listen(name, (e) => {
          if (name === 'clock') setTicks((n) => n + 1);
          else setEvents((old) => [...old.slice(-9), `${e.event} ${JSON.stringify(e.payload)}`]);
        }),
      );
    }
    return () => stops.forEach((p) => p.then((stop) => stop(), () => {}));
  }, []);

  return (
    <main style={{ padding: '0 16px' }}>
      <div data-drag-region="" style={{ height: 44 }} />
      <h1 data-drag-region="" style={{ fontSize: 20, margin: '0 0 8px' }}>
        Velmora <span id="version">{version}</span>
      </h1>
      <p>
        Clock ticks: <span id="ticks">{ticks}</span>
      </p>
      <ul id="events">
        {events.map((e, i) => (
          <li key={i}>{e}</li>
        ))}
      </ul>
      <ul id="links">
        {links.map((l, i) => (
          <li key={i}>{l}</li>
        ))}
      </ul>
    </main>
  );
}
