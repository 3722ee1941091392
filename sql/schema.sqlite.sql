-- The archive tables that report definitions live in, for SQLite.
-- schema.postgresql.sql holds the same tables with the same columns in the same order; only
-- the binary type (blob here, bytea there) and the spelling of boolean defaults differ.
-- Statements end with a semicolon at the end of a line.

-- The archive categories: one row per kind of archive, each kept in a table of its own.
create table class_entity_relation (
    entity_id       bigint       not null primary key,
    e_table_name    varchar(64)  not null unique,
    e_entity_name   varchar(100) not null,
    e_parent_id     bigint,
    e_level         smallint     not null default 1,
    e_code          char(4),
    sort_no         integer,
    is_enabled      boolean      not null default 1,
    created_on      date,
    remark          text
);

-- One row per report. The columns stand in the order the archive system grew them, not in any
-- order a tool may rely on.
create table report_index (
    report_name     varchar(100) not null,
    report_id       varchar(50)  not null primary key,
    report_type     smallint     not null,
    report_version  numeric(4,1),
    creator         varchar(50),
    created_on      date,
    created_time    time,
    report_group_id varchar(64),
    sort_no         integer,
    is_default      boolean      not null default 0,
    modified_at     timestamp,
    remark          text
);

-- The report's settings, several per report. The archive system inserts into it by position,
-- so it has exactly these five columns in this order.
create table report_info (
    report_id       varchar(50)  not null,
    info_type       varchar(30)  not null,
    info_order      integer      not null default 1,
    info_value      text,
    info_remark     varchar(200)
);
create index report_info_report on report_info (report_id);

-- The report's layout: one row per page kind (1 the first page, 2 the following pages).
create table report_format (
    report_id       varchar(50)  not null,
    page_kind       smallint     not null,
    paper_name      varchar(20),
    paper_width     numeric(7,2),
    paper_height    numeric(7,2),
    orientation     char(1)      not null default 'P',
    margin_top      real,
    margin_bottom   real,
    margin_left     real,
    margin_right    real,
    title_height    double precision,
    row_height      double precision,
    rows_per_page   smallint,
    line_positions  text,
    print_scale     numeric(5,3),
    watermark       blob,
    modified_at     timestamp,
    primary key (report_id, page_kind)
);

-- The report's items. data_description1 is the item's content: a text item holds "@A" in it,
-- every other item is bound to a field of the report's data source.
create table report_data (
    report_id          varchar(50)  not null,
    item_id            integer      not null,
    item_serial        bigint,
    page_kind          smallint     not null default 1,
    data_description1  varchar(500),
    data_description2  varchar(200),
    bound_field        varchar(64),
    pos_left           numeric(8,2),
    pos_top            numeric(8,2),
    item_width         numeric(8,2),
    item_height        numeric(8,2),
    font_name          varchar(40),
    font_size          real,
    font_bold          boolean      not null default 0,
    text_align         char(1),
    border_width       double precision,
    picture            blob,
    modified_at        timestamp,
    primary key (report_id, item_id)
);
create index report_data_report on report_data (report_id);
