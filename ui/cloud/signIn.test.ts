import { describe, expect, it } from 'vitest';
import { challengeFor, randomSecret, toBase64Url } from './signInSecrets';
import { connectPagePath, parseCallbackLink, parseConnectLink } from './signInLinks';

describe('sign-in secrets', () => {
  it('writes base64url without padding', () => {
    expect(toBase64Url(new Uint8Array([0xfb, 0xff, 0xbf]))).toBe('-_-_');
    expect(toBase64Url(new Uint8Array([0xff]))).toBe('_w');
  });

  it('makes 43-character random secrets', () => {
    const a = randomSecret();
    expect(a).toMatch(/^[A-Za-z0-9_-]{43}$/);
    expect(randomSecret()).not.toBe(a);
  });

  it("takes the challenge over the verifier's UTF-8 text", async () => {
    // SHA-256("abc") = ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad
    await expect(challengeFor('abc')).resolves.toBe('ungWv48Bz-pBQUDeXa4iI7ADYaOWF3qctBD_YfIAFa0');
    // "é" is the two bytes c3 a9 in UTF-8 (as one Latin-1 byte it would hash to 3i4zHYka…).
    await expect(challengeFor('é')).resolves.toBe('SplVfkAzw1Od4utlRyAXytX5VX96BiWgnxw_biumnEw');
  });
});

describe('sign-in links', () => {
  it.each([
    ['velmora://auth/callback?code=abc%2Bdef', 'abc+def'],
    ['velmora://auth/callback?code=', ''],
    ['velmora://auth/callback', null],
    ['velmora://auth/callback/extra?code=x', null],
    ['velmora://auth/connect?code=x', null],
    ['https://auth/callback?code=x', null],
    ['not a link', null],
  ])('parseCallbackLink(%s) is %s', (link, code) => {
    expect(parseCallbackLink(link)).toBe(code);
  });

  const code = 'A'.repeat(20);
  const state = 'stateOK_';
  it.each([
    [`velmora://auth/connect?code=${code}&state=${state}`, { code, state }],
    [`velmora://auth/connect?state=${state}&code=${code}&extra=1`, { code, state }],
    [`velmora://auth/connect?code=bad&code=${code}&state=${state}`, { code, state }],
    [`velmora://auth/connect?code=${code}=tail&state=${state}`, { code, state }],
    [
      `velmora://auth/connect?code=${'B'.repeat(100)}&state=${'s'.repeat(64)}`,
      { code: 'B'.repeat(100), state: 's'.repeat(64) },
    ],
    [`velmora://auth/connect?code=${code}&state=${state.slice(1)}`, null],
    [`velmora://auth/connect?code=${code}&state=${'s'.repeat(65)}`, null],
    [`velmora://auth/connect?code=${'A'.repeat(19)}&state=${state}`, null],
    [`velmora://auth/connect?code=${'A'.repeat(101)}&state=${state}`, null],
    [`velmora://auth/connect?code=${code}&state=${state}#frag`, null],
    [`velmora://auth/connect?code=${code}&state=state%41BC`, null],
    [`velmora://auth/connect?code=${code}`, null],
    [`velmora://auth/connect/?code=${code}&state=${state}`, null],
    [`Velmora://auth/connect?code=${code}&state=${state}`, null],
  ])('parseConnectLink(%s)', (link, expected) => {
    expect(parseConnectLink(link)).toEqual(expected);
  });

  it('builds the connect page path', () => {
    expect(connectPagePath('ch', 'st')).toBe('/desktop/connect?challenge=ch&state=st');
  });
});
