-- The archive tables that report definitions live in, for MariaDB (and MySQL).
-- schema.postgresql.sql and schema.sqlite.sql hold the same tables with the same columns in the
-- same order. The types are MariaDB's own for the same values: float where the others have real
-- (MariaDB's real is a double), double for double precision, datetime(6) for timestamp and
-- time(6) for time (microseconds, as PostgreSQL keeps them), longtext for text and longblob for
-- bytea (MariaDB's text and blob stop at 64 KB); boolean is MariaDB's tinyint(1).
-- Every table is InnoDB, for transactions, in utf8mb4, which holds every character, compared by
-- character code without padding, as the other databases compare text.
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
    is_enabled      boolean      not null default true,
    created_on      date,
    remark          longtext
) engine = InnoDB default character set utf8mb4 collate utf8mb4_nopad_bin;

-- One row per report. The columns stand in the order the archive system grew them, not in any
-- order a tool may rely on.
create table report_index (
    report_name     varchar(100) not null,
    report_id       varchar(50)  not null primary key,
    report_type     smallint     not null,
    report_version  numeric(4,1),
    creator         varchar(50),
    created_on      date,
    created_time    time(6),
    report_group_id varchar(64),
    sort_no         integer,
    is_default      boolean      not null default false,
    modified_at     datetime(6),
    remark          longtext
) engine = InnoDB default character set utf8mb4 collate utf8mb4_nopad_bin;

-- The report's settings, several per report. The archive system inserts into it by position,
-- so it has exactly these five columns in this order.
create table report_info (
    report_id       varchar(50)  not null,
    info_type       varchar(30)  not null,
    info_order      integer      not null default 1,
    info_value      longtext,
    info_remark     varchar(200)
) engine = InnoDB default character set utf8mb4 collate utf8mb4_nopad_bin;
create index report_info_report on report_info (report_id);

-- The report's layout: one row per page kind (1 the first page, 2 the following pages).
create table report_format (
    report_id       varchar(50)  not null,
    page_kind       smallint     not null,
    paper_name      varchar(20),
    paper_width     numeric(7,2),
    paper_height    numeric(7,2),
    orientation     char(1)      not null default 'P',
    margin_top      float,
    margin_bottom   float,
    margin_left     float,
    margin_right    float,
    title_height    double,
    row_height      double,
    rows_per_page   smallint,
    line_positions  longtext,
    print_scale     numeric(5,3),
    watermark       longblob,
    modified_at     datetime(6),
    primary key (report_id, page_kind)
) engine = InnoDB default character set utf8mb4 collate utf8mb4_nopad_bin;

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
    font_size          float,
    font_bold          boolean      not null default false,
    text_align         char(1),
    border_width       double,
    picture            longblob,
    modified_at        datetime(6),
    primary key (report_id, item_id)
) engine = InnoDB default character set utf8mb4 collate utf8mb4_nopad_bin;
create index report_data_report on report_data (report_id);
