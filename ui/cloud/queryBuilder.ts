// Cloud requests written as table queries. Each step answers a new builder over a new state; a
// builder is awaitable, and each await runs the request once and answers a DataResult.
import type { DataResult } from './dataResult';

export type Verb = 'select' | 'insert' | 'update' | 'delete';
export type Filter = readonly [operator: string, column: string, value: unknown];
export type Order = readonly [column: string, ascending: boolean];
export type Row = Record<string, unknown>;

export interface QueryState {
  readonly table: string;
  readonly verb: Verb | null;
  readonly columns: string | null;
  readonly values: Row | null;
  readonly filters: readonly Filter[];
  readonly orders: readonly Order[];
  readonly limit: number | null;
  readonly range: readonly [from: number, to: number] | null;
  readonly single: boolean;
  readonly returning: string | null;
}

export function newQueryState(table: string): QueryState {
  return {
    table,
    verb: null,
    columns: null,
    values: null,
    filters: [],
    orders: [],
    limit: null,
    range: null,
    single: false,
    returning: null,
  };
}

export type RunQuery = (state: QueryState) => Promise<DataResult>;

export class QueryBuilder implements PromiseLike<DataResult> {
  constructor(
    readonly state: QueryState,
    private readonly runQuery: RunQuery,
  ) {}

  private next(change: Partial<QueryState>): QueryBuilder {
    return new QueryBuilder({ ...this.state, ...change }, this.runQuery);
  }

  private filter(operator: string, column: string, value: unknown): QueryBuilder {
    return this.next({ filters: [...this.state.filters, [operator, column, value]] });
  }

  select(columns = '*'): QueryBuilder {
    return this.state.verb === null ? this.next({ verb: 'select', columns }) : this.next({ returning: columns });
  }
  insert(values: Row): QueryBuilder {
    return this.next({ verb: 'insert', values });
  }
  update(values: Row): QueryBuilder {
    return this.next({ verb: 'update', values });
  }
  delete(): QueryBuilder {
    return this.next({ verb: 'delete' });
  }

  eq(column: string, value: unknown) {
    return this.filter('eq', column, value);
  }
  neq(column: string, value: unknown) {
    return this.filter('neq', column, value);
  }
  in(column: string, values: readonly unknown[]) {
    return this.filter('in', column, values);
  }
  is(column: string, value: unknown) {
    return this.filter('is', column, value);
  }
  gt(column: string, value: unknown) {
    return this.filter('gt', column, value);
  }
  gte(column: string, value: unknown) {
    return this.filter('gte', column, value);
  }
  lt(column: string, value: unknown) {
    return this.filter('lt', column, value);
  }
  lte(column: string, value: unknown) {
    return this.filter('lte', column, value);
  }
  like(column: string, pattern: string) {
    return this.filter('like', column, pattern);
  }
  ilike(column: string, pattern: string) {
    return this.filter('ilike', column, pattern);
  }
  not(column: string, operator: string, value: unknown) {
    return this.filter(`not.${operator}`, column, value);
  }
  or(expression: string) {
    return this.filter('or', '', expression);
  }

  order(column: string, options: { ascending?: boolean } = {}): QueryBuilder {
    return this.next({ orders: [...this.state.orders, [column, options.ascending !== false]] });
  }
  limit(count: number): QueryBuilder {
    return this.next({ limit: count });
  }
  range(from: number, to: number): QueryBuilder {
    return this.next({ range: [from, to] });
  }
  maybeSingle(): QueryBuilder {
    return this.next({ single: true });
  }

  then<A = DataResult, B = never>(
    onFulfilled?: ((result: DataResult) => A | PromiseLike<A>) | null,
    onRejected?: ((reason: unknown) => B | PromiseLike<B>) | null,
  ): Promise<A | B> {
    return this.runQuery(this.state).then(onFulfilled, onRejected);
  }
}
